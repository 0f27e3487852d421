#include "Views/Findings/ChipStrip.h"

#include <QAbstractButton>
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

bool ChipStrip::event(QEvent *event)
{
    // A chip that changed its size (another font, a restyle) asks for room again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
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

ChipRow::ChipRow(ChipStrip *strip, QAbstractButton *earlier, QAbstractButton *more, int spacing, QWidget *parent)
    : QWidget(parent), m_strip(strip), m_earlier(earlier), m_more(more), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QWidget *child : {static_cast<QWidget *>(earlier), static_cast<QWidget *>(strip), static_cast<QWidget *>(more)})
        child->setParent(this);
    strip->show();
    // Which signs show is the strip's to say; where they stand is the row's. A sign pressed from
    // the keyboard until nothing is left that way hands the focus to the chip it brought last, not
    // to whatever follows in the window.
    connect(strip, &ChipStrip::shownChanged, this, [this] {
        const auto update = [this](QAbstractButton *sign, bool shown, int chip) {
            if (!shown && sign->hasFocus() && chip >= 0 && chip < m_strip->chips().size())
                m_strip->chips()[chip]->setFocus(Qt::OtherFocusReason);
            sign->setVisible(shown);
        };
        update(m_earlier, m_strip->chipsPrecede(), m_strip->first());
        update(m_more, m_strip->chipsFollow(), m_strip->last());
    });
    earlier->setVisible(strip->chipsPrecede());
    more->setVisible(strip->chipsFollow());
}

int ChipRow::signRoom() const
{
    return std::max(m_earlier->sizeHint().width(), m_more->sizeHint().width()) + m_spacing;
}

QSize ChipRow::sizeHint() const
{
    const int height = std::max(
        {m_strip->sizeHint().height(), m_earlier->sizeHint().height(), m_more->sizeHint().height()});
    return {m_strip->sizeHint().width(), height};
}

QSize ChipRow::minimumSizeHint() const
{
    // All the chips side by side, or the widest between the signs, whichever is narrower.
    const int width = std::min(m_strip->sizeHint().width(), m_strip->minimumSizeHint().width() + 2 * signRoom());
    return {width, sizeHint().height()};
}

void ChipRow::place()
{
    const int room = signRoom();
    const bool overflow = m_strip->sizeHint().width() > width();
    const QRect strip = overflow ? rect().adjusted(room, 0, -room, 0) : rect();
    const auto centred = [this](QWidget *widget, int x, int w) {
        const int h = std::min(height(), widget->sizeHint().height());
        widget->setGeometry(x, (height() - h) / 2, w, h);
    };
    centred(m_earlier, 0, room - m_spacing);
    centred(m_more, width() - room + m_spacing, room - m_spacing);
    m_strip->setGeometry(strip.x(), 0, std::max(0, strip.width()), height());
}

void ChipRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ChipRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

bool ChipRow::event(QEvent *event)
{
    // New chips: another width wanted, and perhaps signs where there were none.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}
