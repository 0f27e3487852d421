/*
 * Builds a row holding a square symbol, as tall as one line of the font, beside a plain-text label
 * that wraps and can be selected with the mouse, both drawn in the given tone. The constructor
 * does all the work, and text() reads back what the label shows.
 */
#include "Views/Kit/SymbolLabel.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
// Gap in pixels between the symbol and the first letter of the text.
constexpr int symbolSpacing = 6;
} // namespace

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const Style::Tone &color,
                         QWidget *parent)
    : QWidget(parent), m_symbol(symbol)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(symbolSpacing);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("symbolLabelIcon"));
    // The symbol has to be drawn in some colour, so with no tone given it falls back to the
    // primaryText role. The text still gets the tone exactly as passed.
    setSymbol(icon, symbol, QFontMetrics(font).height(),
              color.isValid() ? color : Style::Tone(Style::Role::primaryText));
    // Top alignment keeps the symbol beside the first line when the text wraps to several lines.
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(m_text, font, color);
    row->addWidget(m_text, 1);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}
