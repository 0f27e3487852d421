/*
 * Copies record text that was read from a trail, but only if the trail still held its bytes. Each
 * path reads or makes the text first, then asks refusal; a non-empty sentence goes to refuse as an
 * error on the widget's window, and an empty one lets the text reach the clipboard. A trail with
 * no mapping skips the check entirely.
 */
#include "Views/Records/TrailRead.h"

#include "Engine/Record/AuditRecord.h"
#include "Views/Actions.h"
#include "Views/Kit/Clipboard.h"
#include "Views/Records/RecordCopy.h"

#include <QPointer>
#include <QWidget>

namespace TrailRead {

namespace {

// The `what` given to refusal for every copy in this file.
constexpr const char *copying = "Could not copy the record";

} // namespace

TrailBytes of(const AuditRecord &record)
{
    // Null both when the record has no storage and when its storage has no trail.
    return record.storage() ? record.storage()->trail() : nullptr;
}

QString refusal(const TrailBuffer *trail, const char *what)
{
    // Meant to be asked after the reads: an empty result means the text may be used.
    if (heldUnchanged(trail)) return {};
    return QString::fromStdString(lostTrailSentence(what, trail->name()));
}

void refuse(QWidget *where, const QString &sentence)
{
    // A null or already destroyed widget yields a null parent for the error.
    Actions::dialogs().showError(where ? where->window() : nullptr, sentence);
}

void copy(TrailBytes trail, size_t recordBytes, std::function<QString()> make, QWidget *where)
{
    // No trail, or one without a mapping: copied with no refusal check or error callback attached.
    if (!trail || !trail->mapping()) {
        copyRecordText(recordBytes, std::move(make));
        return;
    }
    // The copy of a big record lands later: the widget may be gone by then.
    copyRecordText(
        recordBytes, std::move(make), [trail] { return refusal(trail.get(), copying); },
        [where = QPointer<QWidget>(where)](const QString &sentence) { refuse(where, sentence); });
}

void copyMade(const TrailBuffer *trail, const QString &text, QWidget *where)
{
    // The text is already made, so the check runs now, before the clipboard is touched; a refusal
    // leaves the clipboard as it was.
    if (const QString sentence = refusal(trail, copying); !sentence.isEmpty()) {
        refuse(where, sentence);
        return;
    }
    copyToClipboard(text);
}

} // namespace TrailRead
