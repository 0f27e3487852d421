/*
 * Shows labelled counts as a column of clickable rows, each with a rounded bar behind it. All rows
 * share one scale, which is the largest count, so each bar's length is its count's share of the
 * row width. A row draws its count right-aligned and its label elided in the middle in the space
 * left over. rebuild replaces every row whenever setItems gets a different list. An empty list
 * shows a "No data" label, and rows are disabled when no select action is given.
 */
#include "Views/Records/BarList.h"

#include "Views/Kit/Elision.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/Style.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int rowSpacing = 6;
constexpr int innerSpacing = 8;
constexpr int paddingHorizontal = 8;
constexpr int paddingVertical = 4;
constexpr double minimumBar = 4;
constexpr double barRadius = 5;
constexpr double barOpacity = 0.16;
} // namespace

// Starts at 1, so an empty list or all-zero counts still give a usable divisor. For counts 3, 10
// and 5 the scale is 10.
int64_t barScale(const std::vector<CountItem> &items)
{
    int64_t scale = 1;
    for (const CountItem &item : items) scale = std::max(scale, item.count);
    return scale;
}

double barWidth(double rowWidth, int64_t count, int64_t scale)
{
    // A 200-pixel row with count 5 and scale 10 gets a 100-pixel bar. A count of 0 still gets the
    // 4-pixel minimum.
    return std::max(minimumBar, rowWidth * double(count) / double(std::max<int64_t>(1, scale)));
}

BarListRow::BarListRow(const CountItem &item, int64_t scale, const Style::Tone &tint, bool monospaced, QWidget *parent)
    : QAbstractButton(parent), m_item(item), m_scale(scale), m_tint(tint)
{
    setFont(monospaced ? Style::monospaced(Style::callout()) : Style::callout());
    setText(QString::fromStdString(item.label));
    setToolTip(QString::fromStdString(item.label));
    // The accessible name joins the label and the formatted count.
    setAccessibleName(text() + QStringLiteral(", ") + countText());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

double BarListRow::barWidth() const
{
    return ::barWidth(width(), m_item.count, m_scale);
}

QString BarListRow::countText() const
{
    return Format::count(m_item.count);
}

QSize BarListRow::sizeHint() const
{
    const QFontMetrics label(font());
    const QFont countFont = Style::callout();
    // The count is measured with EqualDigits::advance, which is also what paintEvent draws it
    // with, so the measured width and the drawn width agree.
    const int countWidth = int(std::ceil(EqualDigits::advance(countFont, countText())));
    return {label.horizontalAdvance(text()) + innerSpacing + countWidth + 2 * paddingHorizontal,
            std::max(label.height(), QFontMetrics(countFont).height()) + 2 * paddingVertical};
}

QSize BarListRow::minimumSizeHint() const
{
    // The minimum holds only the paddings and the spacing, so a narrow row elides its label rather
    // than forcing the column wider.
    return {2 * paddingHorizontal + innerSpacing, sizeHint().height()};
}

void BarListRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = Style::withOpacity(m_tint.color(), barOpacity);
    // Hover deepens the tint to 1.6 times its opacity, but only on enabled rows.
    if (isEnabled() && underMouse()) fill = Style::withOpacity(m_tint.color(), barOpacity * 1.6);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, barWidth(), height()), barRadius, barRadius);

    const QRect inner = rect().adjusted(paddingHorizontal, paddingVertical, -paddingHorizontal, -paddingVertical);
    const QString count = countText();
    const QFont countFont = Style::callout();
    const int countWidth = int(std::ceil(EqualDigits::advance(countFont, count)));
    painter.setFont(countFont);
    painter.setPen(Style::secondaryText());
    EqualDigits::draw(painter, QRectF(inner), Qt::AlignRight | Qt::AlignVCenter, count);

    // The label gets the space left after the count and the spacing, and never a negative width.
    const QRect labelRect(inner.left(), inner.top(), std::max(0, inner.width() - countWidth - innerSpacing),
                          inner.height());
    painter.setFont(font());
    painter.setPen(isEnabled() ? Style::primaryText() : Style::secondaryText());
    const QString label = elidedText(QFontMetricsF(font()), text(), Qt::ElideMiddle, labelRect.width());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

BarList::BarList(std::vector<CountItem> items, const Style::Tone &tint, bool monospaced, SelectAction onSelect,
                 QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_tint(tint), m_monospaced(monospaced), m_onSelect(std::move(onSelect))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(rowSpacing);
    rebuild();
}

void BarList::setItems(std::vector<CountItem> items)
{
    if (items == m_items) return;
    m_items = std::move(items);
    rebuild();
}

QList<BarListRow *> BarList::rows() const
{
    return findChildren<BarListRow *>(QString(), Qt::FindDirectChildrenOnly);
}

void BarList::rebuild()
{
    // Deletes the old row widgets along with their layout items.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old empty label was deleted in the loop above, so the pointer is cleared before any new
    // label is made.
    m_empty = nullptr;
    if (m_items.empty()) {
        m_empty = new QLabel("No data", this);
        m_empty->setObjectName("barListEmpty");
        m_empty->setAlignment(Qt::AlignCenter);
        Style::setTextStyle(m_empty, Style::callout(), Style::Role::tertiaryText);
        m_column->addWidget(m_empty);
        return;
    }
    const int64_t scale = barScale(m_items);
    for (const CountItem &item : m_items) {
        auto *row = new BarListRow(item, scale, m_tint, m_monospaced, this);
        row->setObjectName(QString::fromStdString(item.key));
        // Rows are enabled only when a select action exists, which also leaves the hover tint off
        // for rows that cannot be chosen.
        row->setEnabled(bool(m_onSelect));
        if (m_onSelect) {
            row->setCursor(Qt::PointingHandCursor);
            // Each row captures its own item by value, so a click reports the item that the row
            // was built from.
            connect(row, &QAbstractButton::clicked, this, [this, item] {
                const SelectAction action = m_onSelect;
                action(item);
            });
        }
        m_column->addWidget(row);
    }
}
