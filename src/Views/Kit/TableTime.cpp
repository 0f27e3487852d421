/*
 * Turns seconds since 1970 into the short text of the table time columns, and gives the sample
 * moment and pid that those columns measure their minimum widths with.
 */
#include "Views/Kit/TableTime.h"

#include "Views/Kit/Formatters.h"

#include <QDateTime>

QString tableTimeText(double secondsSince1970)
{
    return Format::pattern(secondsSince1970, QStringLiteral("MMM d, h:mm:ss AP"));
}

double widestTableTime()
{
    return double(QDateTime(QDate(2025, 9, 30), QTime(12, 58, 58, 888)).toMSecsSinceEpoch()) / 1000.0;
}

QString widestPid()
{
    return QStringLiteral("8888888");
}
