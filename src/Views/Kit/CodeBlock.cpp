/*
 * Shows the text in a selectable label inside a scroll area that scrolls only sideways. A copy
 * button floats over the top-right corner, positioned by hand instead of by the layout. Pressing
 * it copies the text, switches the button to its copied look and schedules a reset. The area's
 * fixed height is recomputed whenever the block resizes or the horizontal bar appears or
 * disappears.
 */
#include "Views/Kit/CodeBlock.h"

#include "Views/Kit/Clipboard.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int textMargin = 12;
constexpr int cornerRadius = 8;
constexpr int buttonInset = 8;

} // namespace

CodeBlock::CodeBlock(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    m_label = new QLabel;
    // Plain text, so markup characters in the content are shown literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(m_text);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setContentsMargins(textMargin, textMargin, textMargin, textMargin);
    // 12 points beside the 13-point body: the callout size.
    m_label->setFont(Style::monospaced(Style::callout()));
    m_label->setObjectName(QStringLiteral("codeText"));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_label);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // fitHeight makes the area as tall as the whole text, so a vertical bar would never be needed.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The block paints its own background behind the transparent area.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_label->setAutoFillBackground(false);
    // The bar's appearance changes the height the area needs; eventFilter catches its Show and
    // Hide.
    m_scroll->horizontalScrollBar()->installEventFilter(this);
    m_scroll->setAccessibleName(QStringLiteral("Code"));
    // The block draws the edge the focus is seen around.
    FocusRing::drawAround(m_scroll, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // A direct child outside the layout, so it overlaps the scroll area instead of taking a row of
    // its own.
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("copyButton"));
    m_button->setFont(Style::caption());
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, &CodeBlock::copy);
    updateButton();
    // Runs after updateButton, because the minimum height depends on the button's size hint.
    fitHeight();
}

void CodeBlock::copy()
{
    copyToClipboard(m_text);
    setCopied(true);
    // The timer's context is this block, so the reset is skipped if the block is destroyed first.
    QTimer::singleShot(copiedDuration, this, [this] { setCopied(false); });
}

void CodeBlock::setCopied(bool copied)
{
    // Returning early means copiedChanged fires only on a real change.
    if (copied == m_copied) return;
    m_copied = copied;
    updateButton();
    emit copiedChanged(m_copied);
}

void CodeBlock::updateButton()
{
    m_button->setText(m_copied ? tr("Copied") : tr("Copy"));
    setSymbol(m_button, m_copied ? Symbol::checkmark : Symbol::docOnDoc);
    // "Copy" and "Copied" differ in width, so the button is resized and then re-placed against the
    // right edge.
    m_button->adjustSize();
    placeButton();
}

void CodeBlock::placeButton()
{
    // For example, a block 400 wide with a button 70 wide puts the button at x = 400 − 8 − 70 =
    // 322, y = 8.
    m_button->move(width() - buttonInset - m_button->width(), buttonInset);
    // The scroll area was created earlier and would otherwise cover the button.
    m_button->raise();
}

// The area is as tall as the text, plus the scroll bar while a line is wider than the block, and
// never shorter than the copy button needs (an empty or one-line block).
void CodeBlock::fitHeight()
{
    const QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int barHeight = bar->isVisibleTo(m_scroll) ? bar->sizeHint().height() : 0;
    const int buttonHeight = m_button->sizeHint().height() + 2 * buttonInset;
    // For example, a one-line label with a hint of 20, no bar and a button hint of 24 gives
    // max(20, 24 + 16) = 40.
    m_scroll->setFixedHeight(std::max(m_label->sizeHint().height() + barHeight, buttonHeight));
}

void CodeBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
    fitHeight();
}

bool CodeBlock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void CodeBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline on whole pixels inside the widget's edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.06)));
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    // The outline is drawn after the 6% black fill, so it sits on top of the fill.
    painter.setPen(QPen(Style::withOpacity(Style::separator(), 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
}
