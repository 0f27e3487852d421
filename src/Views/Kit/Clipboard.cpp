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

void copyRecordText(size_t recordBytes, std::function<QString()> make, std::function<QString()> refusal,
                    std::function<void(const QString &)> refuse)
{
    // The text, or the sentence said instead with `refused` set.
    struct Made {
        QString text;
        bool refused = false;
    };
    const auto made = [make = std::move(make), refusal = std::move(refusal)]() -> Made {
        QString text = make();
        if (refusal)
            if (QString sentence = refusal(); !sentence.isEmpty()) return {std::move(sentence), true};
        return {std::move(text), false};
    };
    const auto land = [refuse = std::move(refuse)](const Made &done) {
        if (!done.refused) {
            setClipboard(done.text);
        } else if (refuse) {
            refuse(done.text);
        }
    };
    if (recordBytes <= copyAtOnceLimit) {
        pendingCopies().cancel();
        land(made());
        return;
    }
    const Background::Ticket ticket = pendingCopies().next();
    // The clipboard lives as long as the application: a copy asked for lands after its menu is gone.
    Background::run(
        QGuiApplication::clipboard(),
        [made, ticket]() -> std::optional<Made> {
            try {
                const PoolWork::StopWhenStale stop(ticket);
                return made();
            } catch (const PoolWork::Superseded &) {
                return std::nullopt; // a newer copy owns the clipboard
            }
        },
        [ticket, land](const std::optional<Made> &done) {
            if (done && !ticket.stale()) land(*done);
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
