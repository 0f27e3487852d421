/*
 * Keeps the button's full text in text() and in sizeHint, but paints it cut at the end to fit the
 * current width. minimumSizeHint lets a layout shrink the button until only the first eight
 * characters and "…" remain.
 */
#include "Views/Kit/ElidingToolButton.h"

#include "Views/Kit/Elision.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace {
// Characters kept before the "…" at the narrowest.
constexpr int keptCharacters = 8;
} // namespace

ElidingToolButton::ElidingToolButton(QWidget *parent) : QToolButton(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidingToolButton::minimumSizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int kept = fontMetrics().horizontalAdvance(text().left(keptCharacters) + QChar(0x2026));
    QSize size = sizeHint();
    // Takes off only what the text past those characters adds; a text shorter than that leaves the
    // hint unchanged, because the difference is clamped at zero.
    size.setWidth(size.width() - std::max(0, textWidth - kept));
    return size;
}

QString ElidingToolButton::shownText() const
{
    if (width() >= sizeHint().width()) return text();
    // What the frame, icon and padding take is what the full text does not.
    const int chrome = sizeHint().width() - fontMetrics().horizontalAdvance(text());
    return elidedText(QFontMetricsF(font()), text(), Qt::ElideRight, std::max(0, width() - chrome));
}

void ElidingToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
