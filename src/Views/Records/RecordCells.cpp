/*
 * Makes the process, path and summary cells shared by the record tables, each through cellText so
 * both tables cut text the same way; a record without a process image gives empty process cells.
 */
#include "Views/Records/RecordCells.h"

#include "Engine/Record/PathComponents.h"
#include "Views/Records/CellText.h"

namespace RecordCells {

QString process(const AuditRecord &record)
{
    return record.processImage ? cellText(lastPathComponent(*record.processImage)) : QString();
}

QString processPath(const AuditRecord &record)
{
    return record.processImage ? cellText(*record.processImage, Qt::ElideMiddle) : QString();
}

QString details(const AuditRecord &record)
{
    return cellText(detailText(record), Qt::ElideMiddle);
}

} // namespace RecordCells
