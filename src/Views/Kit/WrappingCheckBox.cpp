/*
 * Draws a checkbox whose label wraps within the widget's width, beside an indicator kept level
 * with the first line. heightForWidth grows the standard one-line height by the extra lines the
 * label needs at a given width. The preferred size stays the one-line checkbox's, and the minimum
 * width fits the longest word. paintEvent draws the indicator, label and focus frame itself, with
 * the same text flags used for measuring, so the measured and painted lines agree.
 */
#include "Views/Kit/WrappingCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {
// Measuring, painting and the focus frame all use these flags, so they wrap the label identically.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
} // namespace

WrappingCheckBox::WrappingCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    // Narrower than its one-line label when it must be, taller by the lines it wraps onto.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::CheckBox);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::labelOffset() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this)
           + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

int WrappingCheckBox::labelHeight(int width) const
{
    // The label's height when wrapped to the width left after the indicator, never less than one
    // pixel wide.
    return fontMetrics()
        .boundingRect(QRect(0, 0, std::max(1, width - labelOffset()), QWIDGETSIZE_MAX), textFlags, text())
        .height();
}

int WrappingCheckBox::heightForWidth(int width) const
{
    // As tall as a one-line checkbox, plus what the extra lines need.
    const int oneLine = QCheckBox::sizeHint().height();
    // Example: a one-line height of 20 and a font height of 16, with a label that wraps to three
    // lines of 48, give 20 + 32 = 52. An unwrapped label adds nothing.
    return oneLine + std::max(0, labelHeight(width) - fontMetrics().height());
}

QSize WrappingCheckBox::sizeHint() const
{
    // The preferred size is the unwrapped one-line label; narrower columns rely on heightForWidth.
    return QCheckBox::sizeHint();
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // Room for the longest word.
    int widest = 0;
    // Split at spaces only, the same places the word wrap breaks; one pixel is added to the widest
    // word.
    for (const QString &word : text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    return {labelOffset() + widest + 1, QCheckBox::sizeHint().height()};
}

void WrappingCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int oneLine = QCheckBox::sizeHint().height();
    // The indicator beside the first line, centred on it as in a one-line checkbox.
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // Placed within the one-line height rather than centred on the whole widget, so it stays level
    // with the first line when the label wraps.
    indicator.rect.moveTop((oneLine - indicator.rect.height()) / 2);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &painter, this);
    // The label's top uses the same offset, so its first line sits where a one-line checkbox puts
    // its text.
    const int top = (oneLine - fontMetrics().height()) / 2;
    const QRect label(labelOffset(), top, width() - labelOffset(), height() - top);
    style()->drawItemText(&painter, label, textFlags, palette(), isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame follows the painted text, one pixel wider on each side.
        focus.rect = fontMetrics().boundingRect(label, textFlags, text()).adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool WrappingCheckBox::hitButton(const QPoint &position) const
{
    // Any point inside toggles it, including blank space beside a short wrapped line.
    return rect().contains(position);
}
