/*
 * Sizes table columns from each one's minimum, ideal and wanted widths. fitColumns does the
 * arithmetic in a single pass. ColumnFitter, owned by the table, runs it again when the viewport
 * width or a wanted width changes, and after a drag it clamps the dragged column and gives the
 * leftover to the stretching column. keepColumnsFitted installs the fitter and stores the width
 * sums as table properties, which fittedTableWidth later reads. The remaining helpers measure text
 * for widths, and the delegates shorten cell text.
 */
#include "Views/Kit/TableColumns.h"

#include "Views/Kit/Elision.h"
#include "Views/Kit/EqualDigits.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The sums of the fitted columns' minimums and ideals, kept on the table.
constexpr const char *minimumProperty = "fittedColumnsMinimum";
// Written only by keepColumnsFitted, so fittedTableWidth can tell a fitted table from any other by
// whether the properties exist.
constexpr const char *idealProperty = "fittedColumnsIdeal";

// Keeps the columns fitted to the viewport and at their minimums. The stretching column takes what
// the others leave, also after one of them was dragged (the header's own last-section stretch
// would shrink it below its minimum).
class ColumnFitter : public QObject {
public:
    // The fitter is a child of the table, so it is destroyed with it. The table pointer therefore
    // stays valid for the fitter's whole life.
    ColumnFitter(QTableView *table, std::span<const ColumnWidth> widths, int stretchColumn, int givesWayFirst)
        : QObject(table)
        , m_table(table)
        , m_widths(widths.begin(), widths.end())
        , m_stretchColumn(stretchColumn)
        , m_givesWayFirst(givesWayFirst)
    {
        setObjectName(QStringLiteral("columnFitter"));
        QHeaderView *header = table->horizontalHeader();
        // The header's minimum section size becomes the smallest column minimum, so the header
        // never blocks a column from reaching its own minimum. Larger minimums are enforced by
        // resized instead.
        int smallest = m_widths.empty() ? 0 : m_widths.front().minimum;
        for (const ColumnWidth &width : m_widths) smallest = std::min(smallest, width.minimum);
        header->setMinimumSectionSize(smallest);
        // The header's own last-section stretch is switched off; the stretching column's remainder
        // is computed in resized instead.
        header->setStretchLastSection(false);
        for (size_t column = 0; column < m_widths.size(); ++column)
            if (m_widths[column].minimum == m_widths[column].ideal)
                header->setSectionResizeMode(int(column), QHeaderView::Fixed);
        // The columns are fitted once right away, before any resize event arrives.
        fit(table->viewport()->width());
        table->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, &ColumnFitter::resized);
    }

    // The room the column takes beyond its ideal when there is some.
    void want(int column, int wanted)
    {
        // A column outside the widths, or a value that has not changed, leaves the layout alone.
        if (column < 0 || size_t(column) >= m_widths.size() || m_widths[size_t(column)].wanted == wanted) return;
        m_widths[size_t(column)].wanted = wanted;
        fit(m_table->viewport()->width());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a change in width refits, so a table that grows taller keeps its columns.
        if (event->type() == QEvent::Resize && watched == m_table->viewport()) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->size().width() != resize->oldSize().width()) fit(resize->size().width());
        }
        // Returning false lets the viewport still handle the resize.
        return false;
    }

private:
    void fit(int available)
    {
        // Each resizeSection in fitColumns emits sectionResized. m_busy makes resized ignore those
        // signals, so it cannot undo the fit.
        const QScopedValueRollback busy(m_busy, true);
        fitColumns(m_table->horizontalHeader(), m_widths, m_stretchColumn, available, m_givesWayFirst);
    }

    void resized(int column, int, int size)
    {
        // Also skips sections past the known widths.
        if (m_busy || column < 0 || size_t(column) >= m_widths.size()) return;
        const QScopedValueRollback busy(m_busy, true);
        QHeaderView *header = m_table->horizontalHeader();
        // A drag below the minimum snaps back to the minimum; this resize also emits
        // sectionResized, which the busy flag swallows.
        if (size < m_widths[size_t(column)].minimum) header->resizeSection(column, m_widths[size_t(column)].minimum);
        if (column == m_stretchColumn || m_stretchColumn < 0 || size_t(m_stretchColumn) >= m_widths.size()) return;
        // The stretching column fills what is left, never below its minimum.
        int others = 0;
        for (int c = 0; c < int(m_widths.size()); ++c)
            if (c != m_stretchColumn) others += header->sectionSize(c);
        const int left = m_table->viewport()->width() - others;
        // Example: viewport 500, other columns 380, so the stretching column becomes 120, or its
        // minimum if that is larger.
        header->resizeSection(m_stretchColumn, std::max(m_widths[size_t(m_stretchColumn)].minimum, left));
    }

    QTableView *m_table;
    std::vector<ColumnWidth> m_widths;
    int m_stretchColumn;
    int m_givesWayFirst;
    // True while the fitter itself is resizing sections.
    bool m_busy = false;
};

} // namespace

int cellWidth(const QFont &font, const QString &text)
{
    // The style draws a cell's text inside a margin on either side.
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    // The text's advance from EqualDigits::advance, rounded up, plus the margin on each side and
    // one more pixel.
    return int(std::ceil(EqualDigits::advance(font, text))) + 2 * margin + 1;
}

ColumnWidth widenedFor(ColumnWidth width, const QFont &font, const QString &widest)
{
    return widenedTo(width, cellWidth(font, widest));
}

ColumnWidth widenedTo(ColumnWidth width, int needed)
{
    // A value that already fits leaves the width as it was.
    if (needed <= width.minimum) return width;
    // Example: {80, 120} needing 95 becomes {95, 135}. Because the ideal keeps its distance above
    // the minimum, the column keeps its room to shrink. The wanted width returns to zero.
    return {needed, width.ideal + needed - width.minimum};
}

std::vector<ColumnWidth> widenedFor(std::span<const ColumnWidth> widths, const QFont &font,
                                    std::initializer_list<WidestValue> widest)
{
    // Works on a copy. Indexes outside the widths are skipped, so the result always has as many
    // entries as the input.
    std::vector<ColumnWidth> widened(widths.begin(), widths.end());
    for (const WidestValue &value : widest)
        if (value.column >= 0 && size_t(value.column) < widened.size())
            widened[size_t(value.column)] = widenedFor(widened[size_t(value.column)], font, value.text);
    return widened;
}

void fitColumns(QHeaderView *header, std::span<const ColumnWidth> widths, int stretchColumn, int available,
                int givesWayFirst)
{
    // The caller's widths stay untouched; only the copy gives way.
    std::vector<ColumnWidth> fitted(widths.begin(), widths.end());
    int ideal = 0, minimum = 0;
    for (const ColumnWidth &width : fitted) {
        ideal += width.ideal;
        minimum += width.minimum;
    }
    if (givesWayFirst >= 0 && size_t(givesWayFirst) < fitted.size() && available < ideal) {
        ColumnWidth &first = fitted[size_t(givesWayFirst)];
        // Example: ideals 100 and 200, minimums 50 and 100, available 260, column 0 first: it
        // gives 40 of its 50 spare pixels, and the ideal sum becomes 260.
        const int given = std::min(ideal - available, first.ideal - first.minimum);
        first.ideal -= given;
        ideal -= given;
    }
    // Example: available 225, minimums 150, ideals 300, so the share is 0.5 and columns become 75
    // and 150. Below the minimum sum the share floors at 0, leaving every column at its minimum.
    const double share = available >= ideal || ideal == minimum
                             ? 1.0
                             : std::max(0.0, double(available - minimum) / double(ideal - minimum));
    int surplus = std::max(0, available - ideal);
    std::vector<int> extra(fitted.size(), 0);
    for (size_t column = 0; column < fitted.size(); ++column) {
        const ColumnWidth &width = fitted[column];
        if (int(column) == stretchColumn || width.wanted <= width.ideal) continue;
        // Example: available 350, ideals 300, so the surplus is 50. A column wanting 120 over an
        // ideal of 100 takes 20, and the stretching column gets the remaining 30.
        extra[column] = std::min(surplus, width.wanted - width.ideal);
        surplus -= extra[column];
    }
    if (stretchColumn >= 0 && size_t(stretchColumn) < fitted.size()) extra[size_t(stretchColumn)] += surplus;
    for (size_t column = 0; column < fitted.size(); ++column) {
        const ColumnWidth &width = fitted[column];
        // Rounding down each column's share can leave the total a few pixels under the available
        // width.
        header->resizeSection(int(column), width.minimum + int((width.ideal - width.minimum) * share) + extra[column]);
    }
}

void keepColumnsFitted(QTableView *table, std::span<const ColumnWidth> widths, int stretchColumn, int givesWayFirst)
{
    // The fitter attaches itself to the table as its parent, so the pointer from new needs no
    // keeping.
    new ColumnFitter(table, widths, stretchColumn, givesWayFirst);
    int minimum = 0, ideal = 0;
    for (const ColumnWidth &width : widths) {
        minimum += width.minimum;
        ideal += width.ideal;
    }
    // The sums come from the widths as passed; later wanted widths do not change them.
    table->setProperty(minimumProperty, minimum);
    table->setProperty(idealProperty, ideal);
}

void setWantedWidth(QTableView *table, int column, int wanted)
{
    // The fitter is found by its object name among the table's direct children. A table never
    // fitted is left as it is.
    if (auto *fitter = table->findChild<QObject *>(QStringLiteral("columnFitter"), Qt::FindDirectChildrenOnly))
        static_cast<ColumnFitter *>(fitter)->want(column, wanted);
}

ColumnWidth fittedTableWidth(const QTableView *table)
{
    const QVariant minimum = table->property(minimumProperty);
    if (!minimum.isValid()) return {0, 0};
    // Counts the frame on both sides, plus the scroll bar's breadth unless it is switched off.
    int chrome = 2 * table->frameWidth();
    if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        chrome += table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    return {minimum.toInt() + chrome, table->property(idealProperty).toInt() + chrome};
}

QStyle *cellStyle(const QStyleOptionViewItem &item)
{
    return item.widget ? item.widget->style() : QApplication::style();
}

int cellTextRoom(const QStyleOptionViewItem &item)
{
    const QStyle *style = cellStyle(item);
    // Uses the same margin as cellWidth, taken here from the cell's own style and widget.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget).width() - 2 * margin;
}

QString WordEndElideDelegate::shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Works on a copy so the caller's option is untouched, and initStyleOption fills in the cell's
    // font and text from the model.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    return elidedAtWordEnd(QFontMetricsF(item.font), item.text, cellTextRoom(item));
}

void WordEndElideDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    // The option is filled first so the style gets the full look of the cell, and only its text is
    // swapped for the shortened one.
    initStyleOption(&item, index);
    item.text = shownText(option, index);
    const QWidget *widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

void setUpListTable(QTableView *table, int rowPadding)
{
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    // Tab leaves the table for the next control; the arrows move within it.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Example: a 17-pixel line with a rowPadding of 8 makes every row 25 pixels tall.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + rowPadding);
    table->horizontalHeader()->setHighlightSections(false);
}
