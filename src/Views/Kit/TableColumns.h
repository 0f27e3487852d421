#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include <initializer_list>
#include <span>
#include <vector>

class QHeaderView;
class QTableView;

// Minimum and ideal width of one table column, in pixels, and what it would take beyond its ideal
// to show its widest text whole, from the room the stretching column would otherwise take alone.
struct ColumnWidth {
    int minimum;
    int ideal;
    int wanted = 0;
};

// The width a table cell needs to show the text whole in the font (the style's text margins
// included), its digits as wide as the widest (EqualDigits).
int cellWidth(const QFont &font, const QString &text);

// A column widened for our fonts: where its widest value does not fit the minimum, the minimum
// becomes the width that value needs and the ideal grows by as much.
ColumnWidth widenedFor(ColumnWidth width, const QFont &font, const QString &widest);
// A column widened to hold a cell of this many pixels (a badge) at its minimum.
ColumnWidth widenedTo(ColumnWidth width, int needed);
// A column and the widest value it shows.
struct WidestValue {
    int column;
    QString text;
};
// The widths with each of these columns widened for its value.
std::vector<ColumnWidth> widenedFor(std::span<const ColumnWidth> widths, const QFont &font,
                                    std::initializer_list<WidestValue> widest);

// Ideal widths while they fit, the room left over going to the columns that want more, in column
// order, up to what they want, and the rest to the stretching column; otherwise the column that
// gives way first (if any) narrows to its minimum, then every column gives up the same share of
// what it holds above its minimum, as a table that fits its columns to the window does.
void fitColumns(QHeaderView *header, std::span<const ColumnWidth> widths, int stretchColumn, int available,
                int givesWayFirst = -1);

// Fits the table's columns now and whenever its viewport changes width, and keeps every column,
// the stretching one too, at its minimum or wider, however it is dragged. Columns whose minimum
// equals their ideal keep that width.
void keepColumnsFitted(QTableView *table, std::span<const ColumnWidth> widths, int stretchColumn,
                       int givesWayFirst = -1);

// A fitted column's wanted width (the widest text it shows now, cellWidth): it takes that much of
// the room beyond every ideal width before the stretching column takes the rest, and fits again.
void setWantedWidth(QTableView *table, int column, int wanted);

// The width a table whose columns keepColumnsFitted fits needs for all of them at their minimums
// and at their ideals: the columns, its frame and its vertical scroll bar (counted as shown, since
// a long list shows it). {0, 0} for a table whose columns are not fitted.
ColumnWidth fittedTableWidth(const QTableView *table);

// The look every record-like list shares: frameless, one whole row selected at a time, read-only,
// no grid, alternating rows of one fixed height (the font's line plus rowPadding); Tab leaves it.
void setUpListTable(QTableView *table, int rowPadding);

// The style that draws a cell, and the width it gives the cell's text inside the margins it keeps
// about it: the room a delegate that cuts its own text has.
QStyle *cellStyle(const QStyleOptionViewItem &item);
int cellTextRoom(const QStyleOptionViewItem &item);

// Phrases, a rule's name, cut after their last word that fits (elidedAtWordEnd).
class WordEndElideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // What the cell shows of its text in the option's rect.
    QString shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

// Long cell texts lose their middle, not their end.
class MiddleElideDelegate : public QStyledItemDelegate {
public:
    explicit MiddleElideDelegate(QObject *parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle)
        : QStyledItemDelegate(parent), m_mode(mode)
    {}

    Qt::TextElideMode mode() const { return m_mode; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = m_mode;
    }

private:
    Qt::TextElideMode m_mode;
};
