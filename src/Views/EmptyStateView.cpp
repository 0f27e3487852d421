/*
 * Builds the page that stands in for a screen when there is nothing to show: a large symbol, a
 * heading and message, a centred row of three action tiles, a tip and a flat link button.
 * `ActionTile` is a custom-painted button whose rounded outline is both what it draws and where it
 * takes clicks, and whose fill turns to a faint accent while the pointer is over it. A tile's
 * click runs its `Actions` command against the store. The link button moves the store to the setup
 * screen.
 */
#include "Views/EmptyStateView.h"

#include "Views/Kit/Elision.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/Kit/LinkLabel.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int tileRadius = 14;
constexpr int tileSymbolSize = 26;
constexpr int heroSymbolSize = 64;

// The half-pixel inset puts the 1-pixel outline on whole pixels instead of straddling the edge.
// Painting and hit-testing both use this shape, so the clickable area matches the drawn one.
QRectF tileShape(const QRect &rect)
{
    return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

} // namespace

ActionTile::ActionTile(const QString &title, const QString &subtitle, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_subtitle(subtitle), m_symbol(symbol)
{
    setText(title);
    setAccessibleDescription(subtitle); // painted under the title
    setProperty("symbol", symbol);
    // The tile never resizes, and `paintEvent` lays its contents out from these same `width` and
    // `height` values.
    setFixedSize(width, height);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ActionTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Style::accent();
    const QColor text = Style::primaryText();
    QPainterPath shape;
    shape.addRoundedRect(tileShape(rect()), tileRadius, tileRadius);
    // The hover fill is the accent at 12% opacity. At rest the fill is the primary text colour at
    // 4%, so an idle tile is barely tinted.
    painter.fillPath(shape, m_hovering ? Style::withOpacity(accent, 0.12) : Style::withOpacity(text, 0.04));
    painter.setPen(QPen(Style::separator(), 1));
    painter.drawPath(shape);

    // Symbol, title and subtitle stacked 10 apart and centred as one block.
    const QFont headline = Style::headline();
    const QFont caption = Style::caption();
    const int titleHeight = QFontMetrics(headline).height();
    const int captionHeight = QFontMetrics(caption).height();
    // A worked case: with a title height of 17 and a caption height of 14, block = 26 + 10 + 17 +
    // 10 + 14 = 77, and the symbol's top sits at (height − 77) / 2.
    const int block = tileSymbolSize + 10 + titleHeight + 10 + captionHeight;
    int y = (height - block) / 2;
    symbolIcon(m_symbol, Style::Role::accent)
        .paint(&painter, QRect((width - tileSymbolSize) / 2, y, tileSymbolSize, tileSymbolSize));
    y += tileSymbolSize + 10;
    painter.setFont(headline);
    painter.setPen(text);
    // The text rectangle is inset 4 px on each side, and the text is elided to that same width −
    // 8, so a long title ends in an ellipsis instead of being clipped mid-glyph.
    painter.drawText(QRect(4, y, width - 8, titleHeight), Qt::AlignCenter,
                     elidedText(QFontMetricsF(headline), this->text(), Qt::ElideRight, width - 8));
    y += titleHeight + 10;
    painter.setFont(caption);
    painter.setPen(Style::secondaryText());
    painter.drawText(QRect(4, y, width - 8, captionHeight), Qt::AlignCenter,
                     elidedText(QFontMetricsF(caption), m_subtitle, Qt::ElideRight, width - 8));
}

void ActionTile::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    // The event is passed on to the base class so `QAbstractButton` keeps its own hover handling
    // after the repaint is scheduled.
    QAbstractButton::enterEvent(event);
}

void ActionTile::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Presses in the corners outside the rounded shape do not count as clicks on the tile.
bool ActionTile::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(tileShape(rect()), tileRadius, tileRadius);
    return shape.contains(pos);
}

EmptyStateView::EmptyStateView(AuditStore &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));

    auto *hero = new QLabel(this);
    setSymbol(hero, Symbol::shieldLeftHalfFilledBadgeCheckmark, heroSymbolSize, Style::Role::accent);
    hero->setAlignment(Qt::AlignCenter);

    auto *heading = new QLabel(QString::fromUtf8(title), this);
    heading->setFont(Style::semibold(Style::title()));
    heading->setAlignment(Qt::AlignCenter);
    auto *body = new QLabel(QString::fromUtf8(message), this);
    body->setAlignment(Qt::AlignCenter);
    Style::setTextStyle(body, Style::body(), Style::Role::secondaryText);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(heading);
    texts->addWidget(body);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    tiles->addStretch();
    // The store is captured by reference, both here and in each click handler, so it must outlive
    // this view. The command is copied into each handler. Tiles are added between the two
    // stretches, which keeps the row centred.
    const auto tile = [&](const char *title, const char *subtitle, const char *symbol, Actions::Command command) {
        auto *button = new ActionTile(QString::fromUtf8(title), QString::fromUtf8(subtitle), QString::fromUtf8(symbol),
                                      this);
        tiles->addWidget(button);
        connect(button, &QAbstractButton::clicked, this,
                [this, &store, command] { Actions::run(command, store, this); });
    };
    tile("Open Trail File", "Any BSM file you have access to", Symbol::docBadgePlus, Actions::Command::openTrail);
    tile("System Trails", "Copy /var/audit (admin)", Symbol::lockShield, Actions::Command::loadSystemTrails);
    tile("Sample Incident", "Synthetic intrusion trail", Symbol::testTube2, Actions::Command::openSample);
    tiles->addStretch();

    auto *tipLabel = new QLabel(QString::fromUtf8(tip), this);
    Style::setTextStyle(tipLabel, Style::caption(), Style::Role::tertiaryText);
    tipLabel->setAlignment(Qt::AlignCenter);

    auto *linkButton = new QPushButton(QString::fromUtf8(link), this);
    linkButton->setObjectName(QStringLiteral("auditingLink"));
    linkButton->setFlat(true);
    pressOnReturn(linkButton);
    linkButton->setCursor(Qt::PointingHandCursor);
    Style::setStyleSheet(linkButton, [] {
        return QStringLiteral("QPushButton { border: none; color: %1; padding: 2px 4px; }"
                              "QPushButton:hover { text-decoration: underline; }")
            .arg(Style::link().name());
    });
    // With the store as the context object, the connection is dropped when either the store or the
    // button goes away. The check skips `setScreen` when the store is already on the setup screen.
    connect(linkButton, &QPushButton::clicked, &store, [&store] {
        if (store.screen() != Screen::setup) store.setScreen(Screen::setup);
    });

    // The stretches above and below the content centre the whole column vertically.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(28);
    stack->addStretch();
    stack->addWidget(hero, 0, Qt::AlignHCenter);
    stack->addLayout(texts);
    stack->addLayout(tiles);
    stack->addWidget(tipLabel);
    stack->addWidget(linkButton, 0, Qt::AlignHCenter);
    stack->addStretch();
}
