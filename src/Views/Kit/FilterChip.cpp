/*
 * Lays out a caption-font label and an icon-only remove button in one row over a translucent
 * accent capsule. Clicking remove emits removeClicked and then runs the stored callback.
 */
#include "Views/Kit/FilterChip.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int paddingHorizontal = 8;
constexpr int paddingVertical = 3;
constexpr int spacing = 4;
constexpr double fillOpacity = 0.14;
} // namespace

FilterChip::FilterChip(const QString &text, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_onRemove(std::move(onRemove))
{
    // Fixed in both directions, so the chip is only as large as its text and button.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(paddingHorizontal, paddingVertical, paddingHorizontal, paddingVertical);
    row->setSpacing(spacing);
    const QFont font = Style::caption();
    m_text = new QLabel(text, this);
    m_text->setObjectName("chipText");
    m_text->setFont(font);
    m_text->setTextFormat(Qt::PlainText);
    m_remove = new QToolButton(this);
    m_remove->setObjectName("chipRemove");
    m_remove->setAutoRaise(true);
    m_remove->setCursor(Qt::ArrowCursor);
    // No border or padding, so the button is just its icon.
    Style::setStyleSheet(m_remove, QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    // The icon is as tall as the caption line, so the button matches the text's height.
    const int glyph = QFontMetrics(font).height();
    m_remove->setIconSize({glyph, glyph});
    setSymbol(m_remove, Symbol::xmarkCircleFill, Style::Role::secondaryText);
    m_remove->setToolTip("Remove");
    // The name includes the chip's text, so a screen reader can tell several Remove buttons apart.
    m_remove->setAccessibleName("Remove " + text);
    row->addWidget(m_text);
    row->addWidget(m_remove);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        // The action usually rebuilds the chips, this one included: it runs last, from a copy.
        const std::function<void()> action = m_onRemove;
        emit removeClicked();
        if (action) action();
    });
}

QString FilterChip::text() const
{
    return m_text->text();
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Paints only the fill; the label and the button paint themselves over it.
    Style::paintCapsule(painter, rect(), Style::withOpacity(Style::accent(), fillOpacity));
}
