#include "Views/Kit/Clipboard.h"

#include "Views/Kit/PoolWork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// Copies being made on the pool; used on the main thread only.
Background::Series &pendingCopies()
{
    static Background::Series series;
    return series;
}

void setClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

void copyToClipboard(const QString &text)
{
    pendingCopies().cancel();
    setClipboard(text);
}

void copyOnPool(std::function<QString()> make)
{
    const Background::Ticket ticket = pendingCopies().next();
    // The clipboard lives as long as the application: a copy asked for lands after its menu is gone.
    Background::run(
        QGuiApplication::clipboard(),
        [make = std::move(make), ticket]() -> QString {
            try {
                const PoolWork::StopWhenStale stop(ticket);
                return make();
            } catch (const PoolWork::Superseded &) {
                return {}; // a newer copy owns the clipboard
            }
        },
        [ticket](const QString &text) {
            if (!ticket.stale()) setClipboard(text);
        });
}

bool selectionKeyPressed(QKeyEvent *event, bool hasSelection, const std::function<QString()> &selected,
                         const std::function<void()> &selectAll)
{
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection) copyToClipboard(selected());
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        return false;
    }
    event->accept();
    return true;
}
