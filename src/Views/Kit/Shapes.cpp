/*
 * Small drawing helpers: a dot pixmap and a plain horizontal rule.
 */
#include "Views/Kit/Shapes.h"

#include <QFrame>
#include <QPainter>

QPixmap dotPixmap(const QColor &color, int diameter, int top)
{
    constexpr qreal ratio = 2;
    // Pixels are twice the logical size. With the ratio set to 2, a 10-point dot uses 20 pixels
    // yet paints 10 points across.
    QPixmap pixmap(QSize(diameter, top + diameter) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, top, diameter, diameter));
    return pixmap;
}

QFrame *horizontalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // The line takes its colour from the palette's Mid role.
    line->setForegroundRole(QPalette::Mid);
    return line;
}
