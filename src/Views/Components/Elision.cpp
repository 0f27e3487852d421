#include "Views/Components/Elision.h"

QString elidedText(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal width)
{
    QString shown = metrics.elidedText(text, mode, width);
    // A pixel narrower at a time: the first cut that fits is the one that keeps the most.
    for (qreal narrower = width - 1; narrower > 0 && metrics.horizontalAdvance(shown) > width; narrower -= 1)
        shown = metrics.elidedText(text, mode, narrower);
    return shown;
}
