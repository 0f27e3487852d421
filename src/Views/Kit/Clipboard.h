#pragma once

#include <QString>

#include <functional>

class QKeyEvent;

// Every copy action: the clipboard is cleared, then holds exactly this one plain-text string. A
// copy still being made on the pool is dropped: the clipboard holds what was asked for last.
void copyToClipboard(const QString &text);

// What a copy that may be refused makes: its text, or, `refused`, the sentence that stands instead.
struct CopyMade {
    QString text;
    bool refused = false;
};

// A copy whose text takes long to make: make() runs on the pool, and what it makes is copied when
// it is done unless another copy was asked for meanwhile. A refused one goes to `refuse` on the
// main thread instead, and the clipboard keeps what it held.
void copyOnPool(std::function<CopyMade()> make, std::function<void(const QString &)> refuse = {});

// Hands what a copy made to the clipboard, or a refusal to `refuse`, at once.
void landCopy(const CopyMade &made, const std::function<void(const QString &)> &refuse);

// The keys of a selectable text: Ctrl+C copies the selection (nothing without one), Ctrl+A selects
// all. True, and the event accepted, when it was one of them.
bool selectionKeyPressed(QKeyEvent *event, bool hasSelection, const std::function<QString()> &selected,
                         const std::function<void()> &selectAll);
