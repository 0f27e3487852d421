/*
 * Builds a dashboard tile: a tinted symbol square beside a title, a value that shrinks to fit its
 * width, and an optional detail line. fitText chooses the value's font scale, and ShrinkingLabel
 * applies it each time it paints. The tile keeps an accessible name made from its texts. It runs
 * its action on a left press released inside it, or on Space, Return or Enter pressed without
 * modifiers.
 */
#include "Views/Kit/StatTile.h"

#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int padding = 14;
constexpr int spacing = 12;
constexpr int iconFrame = 34;
constexpr double iconRadius = 8;
constexpr double iconOpacity = 0.14;
// The value's font may shrink to 60% of its size; below that the text is elided instead.
constexpr double valueMinimumScale = 0.6;

// Fits a symbol into the tinted 34-point square.
class IconSquare : public QLabel {
public:
    using QLabel::QLabel;
    QColor tint;

protected:
    // The tinted rounded square is filled first, then QLabel draws the centred symbol over it. The
    // painter is ended before the base class paints.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::withOpacity(tint, iconOpacity));
        painter.drawRoundedRect(rect(), iconRadius, iconRadius);
        painter.end();
        QLabel::paintEvent(event);
    }
};
} // namespace

// Returns scale 1 with the text unchanged when the text fits or has no width, which also avoids
// dividing by zero. Otherwise it starts at the width ratio, for example 90 of 120 gives 0.75,
// never below minimumScale. It then shrinks by 3% per try until the text fits. At the minimum
// scale the text is elided to the width.
FittedText fitText(const QString &text, const QFont &font, int width, double minimumScale)
{
    const double full = EqualDigits::advance(font, text);
    if (full <= width || full <= 0) return {1, text};
    // Glyph widths do not scale exactly with the point size: step down until the text fits.
    double scale = std::max(minimumScale, width / full);
    QFont scaled = font;
    for (;;) {
        scaled.setPointSizeF(font.pointSizeF() * scale);
        if (EqualDigits::advance(scaled, text) <= width) return {scale, text};
        if (scale <= minimumScale) return {scale, EqualDigits::elided(scaled, text, width)};
        scale = std::max(minimumScale, scale * 0.97);
    }
}

ShrinkingLabel::ShrinkingLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // The layout may give the label any width, and the text shrinks to fit it. The height stays
    // one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ShrinkingLabel::setText(const QString &text)
{
    // An unchanged text causes no relayout and no repaint.
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

FittedText ShrinkingLabel::fitted() const
{
    return fitText(m_text, font(), width(), valueMinimumScale);
}

QSize ShrinkingLabel::sizeHint() const
{
    // Asks for the full-size text width, so the text shows unscaled whenever the layout has that
    // room.
    return {int(std::ceil(EqualDigits::advance(font(), m_text))), QFontMetrics(font()).height()};
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    // A zero minimum width lets the tile narrow; fitText then shrinks or elides the text.
    return {0, QFontMetrics(font()).height()};
}

void ShrinkingLabel::paintEvent(QPaintEvent *)
{
    const FittedText fit = fitted();
    QFont scaled = font();
    scaled.setPointSizeF(font().pointSizeF() * fit.scale);
    QPainter painter(this);
    painter.setFont(scaled);
    painter.setPen(palette().color(QPalette::WindowText));
    EqualDigits::draw(painter, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, fit.text);
}

StatTile::StatTile(const QString &title, const QString &value, const QString &detail, const QString &symbol,
                   const Style::Tone &tint, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint)
{
    // Tiles stretch across the row but keep the height of their content.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);

    auto *icon = new IconSquare(this);
    icon->setObjectName("tileSymbol");
    icon->setAlignment(Qt::AlignCenter);
    m_icon = icon;
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName("tileTitle");
    Style::setTextStyle(m_title, Style::caption(), Style::Role::secondaryText);
    m_value = new ShrinkingLabel(value, this);
    m_value->setObjectName("tileValue");
    m_value->setFont(Style::semibold(Style::title2()));
    m_detail = new QLabel(this);
    m_detail->setObjectName("tileDetail");
    // Only the value keeps to one line; a detail wider than a narrow tile wraps instead of being cut.
    m_detail->setWordWrap(true);
    Style::setTextStyle(m_detail, Style::caption2(), Style::Role::tertiaryText);
    column->addWidget(m_title);
    column->addWidget(m_value);
    column->addWidget(m_detail);
    // Top-aligned: a tile beside one whose detail wraps is as tall, its texts stay at the top.
    column->addStretch(1);
    row->addLayout(column, 1);

    // Style::keepStyled is given updateIcon under the name "tint".
    Style::keepStyled(this, "tint", [this] { updateIcon(); });
    // Runs after all three labels exist, because it rebuilds the accessible name from them.
    setDetail(detail);
    setAction(std::move(action));
}

void StatTile::setValue(const QString &value)
{
    m_value->setText(value);
    updateAccessibleName();
}

void StatTile::setDetail(const QString &detail)
{
    m_detail->setText(detail);
    // An empty detail hides its label, so it takes no height in the column.
    m_detail->setVisible(!detail.isEmpty());
    updateAccessibleName();
}

void StatTile::updateAccessibleName()
{
    // Gives "title, value", plus ", detail" when there is a detail, for example "Errors, 3,
    // today".
    QStringList parts{title(), value()};
    if (!detail().isEmpty()) parts << detail();
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

void StatTile::setTint(const Style::Tone &tint)
{
    m_tint = tint;
    updateIcon();
}

void StatTile::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    // Without an action the tile lets every click through, as if it were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_action);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // With an action, Tab can reach the tile; a mouse click does not focus it.
    setFocusPolicy(m_action ? Qt::TabFocus : Qt::NoFocus);
    FocusRing::roundLike(this, Style::panelRadius);
}

QString StatTile::title() const
{
    return m_title->text();
}
QString StatTile::value() const
{
    return m_value->text();
}
QString StatTile::detail() const
{
    return m_detail->text();
}

void StatTile::updateIcon()
{
    // m_icon is only ever set to the IconSquare created in the constructor.
    auto *icon = static_cast<IconSquare *>(m_icon);
    icon->tint = tint();
    // The symbol is drawn at the line height of title3, inside the 34-point frame, at the screen's
    // pixel ratio.
    const int glyph = QFontMetrics(Style::title3()).height();
    icon->setPixmap(symbolPixmap(m_symbol, glyph, m_tint, devicePixelRatioF()));
    icon->setFixedSize(iconFrame, iconFrame);
    icon->setProperty("symbol", m_symbol);
    icon->update();
}

void StatTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Style::paintPanel(painter, rect());
}

void StatTile::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a click. Accepting every press keeps it from reaching widgets
    // underneath.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void StatTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs both the press and the release to be left-button and on the tile. Releasing
    // outside the tile cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click) press();
}

void StatTile::keyPressEvent(QKeyEvent *event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Other keys, and these keys with modifiers, go to QWidget's default handling.
    if (!press || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    this->press();
}

void StatTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void StatTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void StatTile::press()
{
    // Without an action, clicked is not emitted either.
    if (!m_action) return;
    // The action may switch the screen, deleting this tile later: it runs from a copy, last.
    emit clicked();
    const std::function<void()> action = m_action;
    action();
}
