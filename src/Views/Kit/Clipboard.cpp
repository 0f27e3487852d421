#include "Views/Kit/Clipboard.h"

#include "Views/Kit/PoolWork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <optional>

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

void landCopy(const CopyMade &made, const std::function<void(const QString &)> &refuse)
{
    pendingCopies().cancel();
    if (!made.refused) {
        setClipboard(made.text);
    } else if (refuse) {
        refuse(made.text);
    }
}

void copyOnPool(std::function<CopyMade()> make, std::function<void(const QString &)> refuse)
{
    const Background::Ticket ticket = pendingCopies().next();
    // The clipboard lives as long as the application: a copy asked for lands after its menu is gone.
    Background::run(
        QGuiApplication::clipboard(),
        [make = std::move(make), ticket]() -> std::optional<CopyMade> {
            try {
                const PoolWork::StopWhenStale stop(ticket);
                return make();
            } catch (const PoolWork::Superseded &) {
                return std::nullopt; // a newer copy owns the clipboard
            }
        },
        [ticket, refuse = std::move(refuse)](const std::optional<CopyMade> &made) {
            if (made && !ticket.stale()) landCopy(*made, refuse);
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
