#include "Views/Kit/Elision.h"

QString elidedText(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal width)
{
    QString shown = metrics.elidedText(text, mode, width);
    // A pixel narrower at a time: the first cut that fits is the one that keeps the most.
    for (qreal narrower = width - 1; narrower > 0 && metrics.horizontalAdvance(shown) > width; narrower -= 1)
        shown = metrics.elidedText(text, mode, narrower);
    return shown;
}

QString elidedAtWordEnd(const QFontMetricsF &metrics, const QString &text, qreal width)
{
    if (metrics.horizontalAdvance(text) <= width) return text;
    static const QString ellipsis(QChar(0x2026));
    for (qsizetype blank = text.lastIndexOf(u' '); blank > 0; blank = text.lastIndexOf(u' ', blank - 1)) {
        const QString kept = text.left(blank).trimmed() + ellipsis;
        if (kept.size() > 1 && metrics.horizontalAdvance(kept) <= width) return kept;
    }
    return elidedText(metrics, text, Qt::ElideRight, width);
}
