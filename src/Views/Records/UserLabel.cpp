/*
 * Shortens an "audit → effective" user label to a pixel width, cutting the audit part first so the
 * effective part stays whole, and paints table cells with it.
 */
#include "Views/Records/UserLabel.h"

#include "Views/Kit/Elision.h"
#include "Views/Kit/TableColumns.h"

#include <QFontMetrics>
#include <QStyle>

QString elidedUserLabel(const QString &label, const QFontMetrics &metrics, int width)
{
    // A label that fits is returned unchanged.
    if (metrics.horizontalAdvance(label) <= width) return label;
    static const QString joiner = QString::fromUtf8(" \u2192 ");
    // The last arrow splits the label, so any earlier arrow stays in the audit part.
    const qsizetype at = label.lastIndexOf(joiner);
    const QFontMetricsF exact(metrics);
    // No arrow: the label is cut at its end like any other text.
    if (at < 0) return elidedText(exact, label, Qt::ElideRight, width);
    const QString effective = label.mid(at);
    // The audit part gets whatever width the effective part, arrow included, leaves over.
    const QString audit = elidedText(exact, label.left(at), Qt::ElideRight, width - exact.horizontalAdvance(effective));
    // When no audit text fits at all, the whole label is cut from the left instead, so its
    // effective end survives.
    if (audit.isEmpty()) return elidedText(exact, label, Qt::ElideLeft, width);
    return audit + effective;
}

void UserLabelDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The label is cut here to the text room of this cell, before the style draws it.
    item.text = elidedUserLabel(item.text, QFontMetrics(item.font), cellTextRoom(item));
    // What is still too wide keeps its end.
    item.textElideMode = Qt::ElideLeft;
    cellStyle(item)->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
}

QString widestSampleUser()
{
    return QString::fromUtf8("orvik \u2192 root");
}
