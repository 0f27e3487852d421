/*
 * Builds a padded vertical column in which a header row exists only when a title is given. The
 * header is followed by a nested content column that callers fill later, and a trailing stretch
 * keeps all of it pinned to the top. paintEvent fills the whole widget with the panel background
 * behind the children.
 */
#include "Views/Kit/Card.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int padding = 16;
constexpr int spacing = 12;
constexpr int headerIconSpacing = 6;
} // namespace

Card::Card(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_titleText(title), m_symbol(symbol)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    if (!title.isEmpty()) {
        m_header = new QWidget(this);
        m_header->setObjectName("cardHeader");
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(headerIconSpacing);
        const QFont font = Style::headline();
        if (!symbol.isEmpty()) {
            auto *icon = new QLabel(m_header);
            icon->setObjectName("cardSymbol");
            // The symbol is sized to one line of the headline font, so it stands as tall as the
            // title beside it.
            setSymbol(icon, symbol, QFontMetrics(font).height(), Style::Role::secondaryText);
            row->addWidget(icon);
        }
        auto *label = new QLabel(title, m_header);
        label->setObjectName("cardTitle");
        label->setFont(font);
        row->addWidget(label);
        // The stretch keeps the symbol and title together at the left instead of spreading them
        // across the row.
        row->addStretch(1);
        column->addWidget(m_header);
    }
    // A nested layout, so widgets added after construction still land above the final stretch
    // rather than below it.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(spacing);
    column->addLayout(m_content);
    // Leftover height goes here, so a card taller than its content keeps the content top-aligned.
    column->addStretch(1);
}

void Card::addContent(QWidget *widget)
{
    m_content->addWidget(widget);
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Style::paintPanel(painter, rect());
}
