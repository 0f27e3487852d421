/*
 * Lays out a key label and a value view side by side and gives both a shared copy menu. The
 * short-value constructor uses a WrappedText that setValue fills. The long-value constructor uses
 * a LineBox of wrapped lines and keeps the LongText, so value() rebuilds the text whole when it is
 * copied. Both constructors go through build, which aligns the first baselines, routes the context
 * menus to showMenu and makes the two copy actions. Every copy passes through TrailRead with the
 * row's current trail.
 */
#include "Views/Records/KeyValueRow.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Records/TrailRead.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace {
constexpr int keyWidth = 118;
constexpr int spacing = 10;
} // namespace

KeyValueRow::KeyValueRow(const QString &key, const QString &value, bool monospaced, QWidget *parent)
    : QWidget(parent), m_key(key)
{
    m_valueText = new WrappedText(QString(), this);
    m_valueText->setFont(monospaced ? Style::monospaced(Style::callout()) : Style::callout());
    // The font is set before build, so the baseline offset worked out there measures the value's
    // real font.
    build(m_valueText);
    setValue(value);
}

KeyValueRow::KeyValueRow(const QString &key, LongText value, QWidget *parent)
    : QWidget(parent), m_key(key), m_long(value), m_trail(value.trail)
{
    m_valueBox = new LineBox(wrappedLines(std::move(value)), longValueLines, this);
    m_valueBox->setFont(Style::monospaced(Style::callout()));
    build(m_valueBox);
}

void KeyValueRow::build(QWidget *valueView)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    m_keyLabel = new QLabel(m_key, this);
    m_keyLabel->setObjectName("key");
    m_keyLabel->setTextFormat(Qt::PlainText);
    m_keyLabel->setFixedWidth(keyWidth);
    m_keyLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_keyLabel->setWordWrap(true);
    Style::setTextStyle(m_keyLabel, Style::callout(), Style::Role::secondaryText);
    valueView->setObjectName("value");
    // Only a WrappedText value is made to expand; a LineBox keeps its own size policy.
    if (m_valueText) m_valueText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QWidget *text : {static_cast<QWidget *>(m_keyLabel), valueView}) {
        // The row's own menu, not the label's built-in one.
        text->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(text, &QWidget::customContextMenuRequested, this,
                [this, text](const QPoint &position) { showMenu(text->mapTo(this, position)); });
    }
    // Both labels start at the top; the one with the smaller ascent moves down so that their
    // first lines share a baseline (the monospaced value's font is not the key's).
    const int keyAscent = QFontMetrics(m_keyLabel->font()).ascent();
    const int valueAscent = QFontMetrics(valueView->font()).ascent();
    // If the key's ascent is 12 and the value's is 14, the key gets a top margin of 2 and the
    // value 0. In the reverse case the value gets 2, but only a WrappedText value can move; beside
    // a LineBox only the key shifts.
    m_keyLabel->setContentsMargins(0, std::max(0, valueAscent - keyAscent), 0, 0);
    if (m_valueText) m_valueText->setContentsMargins(0, std::max(0, keyAscent - valueAscent), 0, 0);
    row->addWidget(m_keyLabel, 0, Qt::AlignTop);
    row->addWidget(valueView, 1, Qt::AlignTop);

    m_copyValue = new QAction("Copy Value", this);
    m_copyPair = new QAction(QString::fromUtf8("Copy \u201c") + m_key + QString::fromUtf8(": \u2026\u201d"), this);
    // value() is read when the action fires, so the copy takes the current value, rebuilt whole
    // for a long one.
    connect(m_copyValue, &QAction::triggered, this, [this] { TrailRead::copyMade(m_trail.get(), value(), this); });
    connect(m_copyPair, &QAction::triggered, this,
            [this] { TrailRead::copyMade(m_trail.get(), m_key + ": " + value(), this); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &KeyValueRow::showMenu);
}

void KeyValueRow::setValue(const QString &value)
{
    // A long-value row has no WrappedText, so its value stays as built and this call does nothing.
    if (!m_valueText) return;
    m_value = value;
    // Only the display shows the em dash; m_value stays empty, so "Copy Value" copies an empty
    // string.
    m_valueText->setText(value.isEmpty() ? QString::fromUtf8("\u2014") : value);
}

void KeyValueRow::showMenu(const QPoint &position)
{
    auto *menu = new QMenu(this);
    // The menu deletes itself once closed. The actions belong to the row, so they outlive each
    // menu and are reused by the next one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_copyValue);
    menu->addAction(m_copyPair);
    menu->popup(mapToGlobal(position));
}
