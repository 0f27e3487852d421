#include "Views/Findings/ChipStrip.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {
// A wheel's notch moves a chip; a touchpad's pixels move one this many at a time.
constexpr int notch = 120;
constexpr int pixelsPerChip = 40;

// The size a layout would give the chip.
QSize chipSize(const QWidget *chip)
{
    return chip->sizeHint().expandedTo(chip->minimumSize()).boundedTo(chip->maximumSize());
}
} // namespace

ChipStrip::ChipStrip(int spacing, QWidget *parent) : QWidget(parent), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChipStrip::setChips(const QList<QWidget *> &chips)
{
    for (QWidget *old : std::as_const(m_chips)) {
        old->hide();
        old->removeEventFilter(this);
        old->deleteLater();
    }
    m_chips = chips;
    for (QWidget *chip : std::as_const(m_chips)) {
        chip->setParent(this);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->installEventFilter(this);
    }
    m_first = std::clamp(m_first, 0, std::max(0, int(m_chips.size()) - 1));
    updateGeometry();
    place();
}

bool ChipStrip::fits(int from, int to) const
{
    int width = 0;
    for (int i = from; i <= to; ++i) width += chipSize(m_chips[i]).width() + (i > from ? m_spacing : 0);
    return width <= this->width();
}

void ChipStrip::place()
{
    const int count = int(m_chips.size());
    // A wider strip shows the chips before the first too, as far as they fit with the rest.
    while (m_first > 0 && fits(m_first - 1, count - 1)) --m_first;
    int x = 0;
    int last = m_first - 1;
    for (int i = 0; i < count; ++i) {
        QWidget *chip = m_chips[i];
        const QSize size = chipSize(chip);
        const bool shown = i >= m_first && last == i - 1 && x + size.width() <= width();
        if (shown) {
            chip->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
            x += size.width() + m_spacing;
            last = i;
        }
        chip->setVisible(shown);
    }
    const bool changed = last != m_last || m_first != m_placedFirst;
    m_last = last;
    m_placedFirst = m_first;
    if (changed) emit shownChanged();
}

void ChipStrip::bringIntoView(int index)
{
    if (index < 0 || index >= m_chips.size()) return;
    if (index < m_first) m_first = index;
    else if (index > m_last)
        for (m_first = index; m_first > 0 && fits(m_first - 1, index);) --m_first;
    place();
}

void ChipStrip::showPrevious()
{
    bringIntoView(m_first - 1);
}

void ChipStrip::showNext()
{
    bringIntoView(m_last + 1);
}

QSize ChipStrip::sizeHint() const
{
    int width = 0, height = 0;
    for (const QWidget *chip : m_chips) {
        width += chipSize(chip).width() + (width ? m_spacing : 0);
        height = std::max(height, chipSize(chip).height());
    }
    return {width, height};
}

QSize ChipStrip::minimumSizeHint() const
{
    // Every chip can be brought into view whole.
    int widest = 0;
    for (const QWidget *chip : m_chips) widest = std::max(widest, chipSize(chip).width());
    return {widest, sizeHint().height()};
}

void ChipStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ChipStrip::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int turn = 0, step = notch;
    if (!pixels.isNull()) {
        turn = pixels.x() != 0 ? pixels.x() : pixels.y();
        step = pixelsPerChip;
    } else {
        turn = angle.x() != 0 ? angle.x() : angle.y();
    }
    if (turn == 0 || (m_first == 0 && !chipsFollow())) {
        event->ignore();
        return;
    }
    event->accept();
    m_wheel += turn;
    const int chips = m_wheel / step;
    m_wheel -= chips * step;
    if (chips == 0) return;
    // Turned down or left: further along the strip.
    if (chips < 0) {
        for (int i = 0; i < -chips && chipsFollow(); ++i) showNext();
    } else {
        m_first = std::max(0, m_first - chips);
        place();
    }
}

bool ChipStrip::eventFilter(QObject *watched, QEvent *event)
{
    const auto at = m_chips.indexOf(qobject_cast<QWidget *>(watched));
    if (at < 0) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Wheel) {
        // Over a chip too: the chips take no wheel of their own.
        wheelEvent(static_cast<QWheelEvent *>(event));
        return event->isAccepted();
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        qsizetype next = -1;
        if (key == Qt::Key_Left) next = std::max<qsizetype>(0, at - 1);
        else if (key == Qt::Key_Right) next = std::min<qsizetype>(m_chips.size() - 1, at + 1);
        else if (key == Qt::Key_Home) next = 0;
        else if (key == Qt::Key_End) next = m_chips.size() - 1;
        if (next < 0) return QWidget::eventFilter(watched, event);
        bringIntoView(int(next));
        m_chips[next]->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
