/*
 * Paints the whole widget as an antialiased rounded rectangle with no outline, in the colour the
 * fill function gives for the current palette.
 */
#include "Views/Kit/RoundedFill.h"

#include <QPainter>

RoundedFill::RoundedFill(qreal radius, Fill fill, QWidget *parent) : QFrame(parent), m_radius(radius), m_fill(fill) {}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill(palette()));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
