#pragma once

#include "Engine/Record/TrailBytes.h"

#include <QString>

#include <cstddef>
#include <functional>

class AuditRecord;
class QWidget;

// What is read from a record's trail on the user's behalf (a copy, the inspector) is vouched for
// by one question after the reads: a trail used in place that another program changed before its
// bytes could be kept reads as zeros, which must never pass for the record.
namespace TrailRead {

// The trail the record's bytes and texts lie in; null for a record made by hand.
TrailBytes of(const AuditRecord &record);
// "Could not <what>: big.bsm was changed by another program before its records could be kept. …",
// or empty when the trail held (always, for bytes in memory). Asked after the reads.
QString refusal(const TrailBuffer *trail, const char *what);
// Says a refusal where the gesture was made: an alert on the window of `where`.
void refuse(QWidget *where, const QString &sentence);

// copyRecordText for a text made from the trail's bytes: refused, and said on `where`, when the
// trail did not hold them; the clipboard keeps what it held.
void copy(TrailBytes trail, size_t recordBytes, std::function<QString()> make, QWidget *where);
// A text already made from the trail, copied now unless the trail did not hold.
void copyMade(const TrailBuffer *trail, const QString &text, QWidget *where);

} // namespace TrailRead
