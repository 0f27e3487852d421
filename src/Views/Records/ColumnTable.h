#pragma once

#include "Views/Kit/TableColumns.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QString>
#include <QTableView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

class QAbstractItemView;

// The key type of a table that does not sort: none of its columns has a key.
enum class Unsorted {};

// The font every cell of a column takes, one of the shared text styles.
enum class CellFont : uint8_t {
    standard,
    caption,
    mediumBody,
    monospacedCaption,
    monospacedCallout,
    semiboldMonospacedBody,
};

// The colour every cell of a column takes.
enum class CellInk : uint8_t { standard, secondary };

// What paints a column's cells: the table's own delegate, one of the shared ones, or one the
// screen sets itself (own).
enum class CellDelegate : uint8_t {
    standard,
    equalDigits,   // figures that line up: dates, counts, ids
    severityBadge, // a severity badge from ItemRoles::severityRole
    resultBadge,   // a result badge from ItemRoles::resultRole
    userLabel,     // "audit → effective", the audit user cut first
    elideMiddle,
    elideStart,
    elideAtWordEnd, // phrases: after their last word that fits
    own,
};

// The font for a column's cells, or none for the standard one.
QVariant cellFont(CellFont font);
// The colour for a column's cells, worked out from the palette as it is now; none for the standard.
QVariant cellInk(CellInk ink);
// A column's minimum and ideal width widened where our fonts need it: for its widest text, and for
// the widest severity badge where it paints one.
ColumnWidth fittedWidth(ColumnWidth width, const QFont &font, QString (*widest)(), CellDelegate delegate);
// Gives each column the shared delegate its entry names, one delegate of each kind per view.
void setColumnDelegates(QAbstractItemView *view, std::span<const CellDelegate> delegates);

// One column of a table, written once: what its header says, how wide it is, what its cells show,
// tell on hovering and say to a screen reader, what it sorts by, the widest text it shows (dates,
// users, pids, for which it widens at our fonts), how its cells look and what paints them, and how
// it shares the table's width. A model's columns are a constexpr array of these in display order,
// its size checked against the model's column enum.
template <typename Model, typename Row, typename Key = Unsorted>
struct TableColumn {
    using Cell = QString (*)(const Model &, const Row &);

    const char *title = ""; // UTF-8
    ColumnWidth width{};
    Cell text = nullptr;           // null: none (a delegate paints the cell)
    Cell toolTip = nullptr;        // null: none
    Cell accessible = nullptr;     // null: none, a reader speaks the text
    std::optional<Key> sortKey{};  // none: a click on its header keeps the order as it is
    QString (*widest)() = nullptr; // null: the width holds whatever the column shows
    CellFont font = CellFont::standard;
    CellInk ink = CellInk::standard;
    CellDelegate delegate = CellDelegate::standard;
    bool stretches = false;     // takes the room the other columns leave
    bool givesWayFirst = false; // narrows to its minimum before any other leaves its ideal
};

// The entry's function for one of the text roles, or null.
template <typename Model, typename Row, typename Key>
typename TableColumn<Model, Row, Key>::Cell columnText(const TableColumn<Model, Row, Key> &column, int role)
{
    switch (role) {
    case Qt::DisplayRole: return column.text;
    case Qt::ToolTipRole: return column.toolTip;
    case Qt::AccessibleTextRole: return column.accessible;
    default: return nullptr;
    }
}

// A flat table over a snapshot's rows whose columns are a table of TableColumn entries: the column
// count, the headers, the texts, the columns' fonts and colours and the sorting by a column's key
// come from the table; the model gives its rows (rowCount, rowAt), whatever else a cell shows
// (cellData: badges, ids, icons, a text role whose entry is null, a font or colour that differs by
// row) and, if it sorts, how (sortBy, sortOrder).
template <typename Model, typename Row, typename Key = Unsorted>
class ColumnTableModel : public QAbstractTableModel {
public:
    using Entry = TableColumn<Model, Row, Key>;
    static constexpr bool sorts = !std::is_same_v<Key, Unsorted>;

    std::span<const Entry> columnEntries() const { return m_columns; }
    // Each column's minimum and ideal width in column order, widened for our fonts: what the
    // screen fits the table to.
    std::vector<ColumnWidth> columnWidths(const QFont &font) const
    {
        std::vector<ColumnWidth> widths;
        for (const Entry &column : m_columns)
            widths.push_back(fittedWidth(column.width, font, column.widest, column.delegate));
        return widths;
    }
    // The column's key, or none where it does not sort.
    std::optional<Key> sortKey(int column) const
    {
        return column >= 0 && size_t(column) < m_columns.size() ? m_columns[size_t(column)].sortKey : std::nullopt;
    }

    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        const auto &model = static_cast<const Model &>(*this);
        const Row &row = model.rowAt(index.row());
        const Entry &column = m_columns[size_t(index.column())];
        if (const auto text = columnText(column, role)) return text(model, row);
        QVariant own = cellData(row, index.column(), role);
        if (own.isValid()) return own;
        if (role == Qt::FontRole) return m_fonts[size_t(index.column())];
        if (role == Qt::ForegroundRole) return cellInk(column.ink);
        return own;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        if (role == Qt::DisplayRole) return QString::fromUtf8(m_columns[size_t(section)].title);
        // A click on another column starts with its forward order, as the platform's tables do.
        if (role == Qt::InitialSortOrderRole && sortKey(section)) return int(Qt::AscendingOrder);
        return {};
    }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override
    {
        if (const std::optional<Key> key = sortKey(column)) sortBy(*key, order == Qt::AscendingOrder);
    }

protected:
    ColumnTableModel(std::span<const Entry> columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns)
    {
        m_fonts.reserve(m_columns.size());
        for (const Entry &column : m_columns) m_fonts.push_back(cellFont(column.font));
    }

    // Every role of a cell the column's entry does not give, and a font or colour of the row's own.
    virtual QVariant cellData(const Row &, int, int) const { return {}; }
    // Orders the rows by a column's key; asked only for columns that have one.
    virtual void sortBy(Key, bool /*ascending*/) {}

private:
    std::span<const Entry> m_columns;
    std::vector<QVariant> m_fonts; // by column, made once
};

// A column table over a list of rows the model owns, replaced as a whole: for tables made once
// from a small derivation (no snapshot to hold, no sorting).
template <typename Model, typename Row>
class RowListModel : public ColumnTableModel<Model, Row> {
public:
    void setRows(std::vector<Row> rows)
    {
        this->beginResetModel();
        m_rows = std::move(rows);
        this->endResetModel();
    }
    const Row &row(int index) const { return m_rows.at(size_t(index)); }
    const Row &rowAt(int index) const { return m_rows[size_t(index)]; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

protected:
    using ColumnTableModel<Model, Row>::ColumnTableModel;

private:
    std::vector<Row> m_rows;
};

// Turns on sorting by header clicks for a model that sorts (sortOrder() giving its key and
// direction): the indicator starts on the column of the model's order, and a click on a column
// without a key puts it back there, as the order stays.
template <typename Model>
void enableSorting(QTableView *table, const Model *model)
{
    const auto current = [model] {
        const auto order = model->sortOrder();
        const auto columns = model->columnEntries();
        int column = 0;
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].sortKey == order.key) column = int(c);
        return std::pair(column, order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    };
    QHeaderView *header = table->horizontalHeader();
    header->setSortIndicator(current().first, current().second);
    table->setSortingEnabled(true);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, table, [header, model, current](int column) {
        if (model->sortKey(column)) return;
        const auto [shown, order] = current();
        const QSignalBlocker block(header);
        header->setSortIndicator(shown, order);
    });
}

// Gives each column the shared delegate its model's entry names.
template <typename Model>
void setColumnDelegates(QAbstractItemView *view, const Model *model)
{
    std::vector<CellDelegate> delegates;
    for (const auto &column : model->columnEntries()) delegates.push_back(column.delegate);
    setColumnDelegates(view, std::span<const CellDelegate>(delegates));
}

// Sets a table up as its model's columns describe it: each column's shared delegate, the widths
// (the model's, or these) kept fitted to the viewport, with the stretching column taking what is
// left and the one that gives way first narrowing first, and for a model that sorts, sorting by
// header clicks. Delegates of a screen's own are set after.
template <typename Model>
void setUpColumns(QTableView *table, const Model *model, std::span<const ColumnWidth> widths)
{
    const auto columns = model->columnEntries();
    int stretch = -1, givesWayFirst = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].stretches) stretch = int(c);
        if (columns[c].givesWayFirst) givesWayFirst = int(c);
    }
    setColumnDelegates(table, model);
    keepColumnsFitted(table, widths, stretch, givesWayFirst);
    if constexpr (Model::sorts) enableSorting(table, model);
}

template <typename Model>
void setUpColumns(QTableView *table, const Model *model)
{
    setUpColumns(table, model, model->columnWidths(table->font()));
}
