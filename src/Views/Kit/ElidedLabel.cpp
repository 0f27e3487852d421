/*
 * Paints one line of text cut with "…" by elidedText at the widget's current width, so a layout
 * may squeeze it below its natural size; each text change also refreshes the tooltip and
 * accessible name, which always hold the full text.
 */
#include "Views/Kit/ElidedLabel.h"

#include "Views/Kit/Elision.h"

#include <QPainter>

#include <cmath>

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QWidget(parent), m_text(text), m_mode(mode)
{
    // Fixed vertically, so the widget stays one line tall whatever room the layout offers.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(text);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

QString ElidedLabel::shownText() const
{
    return elidedText(QFontMetricsF(font()), m_text, m_mode, width());
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up, plus one pixel, so that at its hinted width the full text fits and is not cut by
    // a fractional advance.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // About three ellipses wide: the narrowest the layout may squeeze it to.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), int(m_alignment | Qt::AlignVCenter), shownText());
}
