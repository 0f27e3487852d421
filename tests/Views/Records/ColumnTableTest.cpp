// A table described by its column entries: a cell's font and colour come from its column unless its
// row has its own, each column gets the delegate its entry names and the width it asks for, the
// stretching column and the one that gives way first share out the room, and header clicks sort by
// the columns that have a key.
#include "Views/Records/ColumnTable.h"

#include "Views/Records/BadgeDelegate.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Records/ItemRoles.h"
#include "Views/Kit/Style.h"
#include "Views/Records/UserLabel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

namespace {

// One row of the test table; loud marks a row whose name cell overrides the column's font.
struct Item {
    QString name;
    int count = 0;
    bool loud = false;
};

// Sort keys a column entry may name; a column without one does not sort.
enum class Key { name, count };

class ItemModel;

// Text functions the column entries point to; both read only the item and ignore the model.
QString nameCell(const ItemModel &, const Item &item)
{
    return item.name;
}
QString countCell(const ItemModel &, const Item &item)
{
    return QString::number(item.count);
}

// Two fixed rows, per-row overrides in cellData, and a sortBy that only records each request, so
// the tests can see which header clicks reached it.
class ItemModel : public ColumnTableModel<ItemModel, Item, Key> {
public:
    // Column indices; their order must match the entries in columns, since each index picks the
    // entry at that position.
    enum Column { severityColumn, countColumn, nameColumn, userColumn, noteColumn, totalColumn, ownColumn, numColumns };
    // The order last asked for; its default, count ascending, is what the header shows before any
    // click.
    struct Order {
        Key key = Key::count;
        bool ascending = true;
        bool operator==(const Order &) const = default;
    };

    ItemModel();

    const Item &rowAt(int row) const { return m_items[size_t(row)]; }
    // A flat table: only the invisible root has rows, so a valid parent reports none.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    Order sortOrder() const { return m_order; }

    std::vector<Order> asked; // every order sortBy was asked for

private:
    // Per-row data that takes precedence over the column entry; returning an empty variant lets
    // the column's own font, ink and text apply.
    QVariant cellData(const Item &item, int column, int role) const override
    {
        // The severity entry has no text function, so this role is the only data its cells carry.
        if (role == ItemRoles::severityRole && column == severityColumn) return 3;
        if (role == Qt::FontRole && column == nameColumn && item.loud) return m_loud;
        return {};
    }
    void sortBy(Key key, bool ascending) override
    {
        m_order = {key, ascending};
        asked.push_back(m_order);
    }

    // Row 1 is loud, so its name cell gets m_loud, while row 0 falls back to the column's
    // monospaced callout font.
    std::vector<Item> m_items = {{"quiet", 2, false}, {"loud", 1, true}};
    Order m_order;
    QFont m_loud = Style::semibold(QFont());
};

// Entry order follows the Column enum; width reads as minimum then ideal, as the severity badge
// check below shows.
constexpr TableColumn<ItemModel, Item, Key> columns[] = {
    {.title = "Severity", .width = {20, 30}, .delegate = CellDelegate::severityBadge},
    {.title = "Count",
     .width = {40, 60},
     .text = countCell,
     .sortKey = Key::count,
     .delegate = CellDelegate::equalDigits},
    {.title = "Name",
     .width = {80, 200},
     .text = nameCell,
     .sortKey = Key::name,
     .font = CellFont::monospacedCallout,
     .ink = CellInk::secondary,
     .delegate = CellDelegate::elideStart,
     .stretches = true},
    {.title = "User", .width = {60, 90}, .text = nameCell, .delegate = CellDelegate::userLabel},
    {.title = "Note", .width = {60, 160}, .text = nameCell, .delegate = CellDelegate::elideMiddle, .givesWayFirst = true},
    {.title = "Total", .width = {40, 60}, .text = countCell, .delegate = CellDelegate::equalDigits},
    {.title = "", .width = {14, 14}, .delegate = CellDelegate::own},
};
static_assert(std::size(columns) == ItemModel::numColumns);

ItemModel::ItemModel() : ColumnTableModel(columns, nullptr) {}

// Totals one field of every width, chosen by member pointer, as in sum(widths,
// &ColumnWidth::ideal).
int sum(const std::vector<ColumnWidth> &widths, int ColumnWidth::*which)
{
    return std::accumulate(widths.begin(), widths.end(), 0,
                           [&](int total, const ColumnWidth &w) { return total + w.*which; });
}

class ColumnTableTest : public ::testing::Test {
protected:
    ColumnTableTest()
    {
        table.setModel(&model);
        // Applies the entries' delegates, widths and sorting to the table, whose model is already
        // set.
        setUpColumns(&table, &model);
        table.resize(900, 200);
        table.show();
        QCoreApplication::processEvents();
    }

    QVariant cell(int row, int column, int role) const { return model.index(row, column).data(role); }

    ItemModel model;
    // Checks the model's answers against Qt's model rules for the whole test, and aborts on the
    // first breach.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTableView table;
};

TEST_F(ColumnTableTest, ACellsLookComesFromItsColumnUnlessItsRowHasItsOwn)
{
    using M = ItemModel;
    EXPECT_EQ(cell(0, M::nameColumn, Qt::FontRole).value<QFont>(), Style::monospaced(Style::callout()));
    EXPECT_EQ(cell(1, M::nameColumn, Qt::FontRole).value<QFont>(), Style::semibold(QFont())) << "the row's own";
    EXPECT_EQ(cell(1, M::nameColumn, Qt::ForegroundRole).value<QColor>(), Style::secondaryText());
    for (const int column : {int(M::countColumn), int(M::userColumn)}) {
        // The count and user entries name no font or ink, so no role data comes back and the view
        // uses its own.
        EXPECT_FALSE(cell(0, column, Qt::FontRole).isValid()) << column << ": the table's font";
        EXPECT_FALSE(cell(0, column, Qt::ForegroundRole).isValid()) << column << ": the table's colour";
    }
    EXPECT_EQ(cell(0, M::countColumn, Qt::DisplayRole).toString(), "2");
    EXPECT_EQ(cell(0, M::severityColumn, ItemRoles::severityRole).toInt(), 3) << "what only the model knows";
    // With no text function in the severity entry, there is no display text.
    EXPECT_FALSE(cell(0, M::severityColumn, Qt::DisplayRole).isValid());

    EXPECT_EQ(model.headerData(M::nameColumn, Qt::Horizontal).toString(), "Name");
    // A click on a column with a key starts with its forward order, whatever the style's habit.
    EXPECT_EQ(model.headerData(M::nameColumn, Qt::Horizontal, Qt::InitialSortOrderRole),
              QVariant(int(Qt::AscendingOrder)));
    // User has no sort key, so the header gets no initial order for it.
    EXPECT_FALSE(model.headerData(M::userColumn, Qt::Horizontal, Qt::InitialSortOrderRole).isValid());
}

TEST_F(ColumnTableTest, EachColumnGetsTheDelegateAndWidthsItsEntryNames)
{
    using M = ItemModel;
    const auto delegate = [&](int column) { return table.itemDelegateForColumn(column); };
    EXPECT_TRUE(dynamic_cast<BadgeDelegate *>(delegate(M::severityColumn)));
    EXPECT_TRUE(dynamic_cast<EqualDigitsDelegate *>(delegate(M::countColumn)));
    // Count and total both name equalDigits and get the very same delegate object.
    EXPECT_EQ(delegate(M::totalColumn), delegate(M::countColumn)) << "one delegate of a kind per table";
    EXPECT_TRUE(dynamic_cast<UserLabelDelegate *>(delegate(M::userColumn)));
    const auto *start = dynamic_cast<MiddleElideDelegate *>(delegate(M::nameColumn));
    const auto *middle = dynamic_cast<MiddleElideDelegate *>(delegate(M::noteColumn));
    ASSERT_TRUE(start && middle);
    EXPECT_EQ(start->mode(), Qt::ElideLeft);
    EXPECT_EQ(middle->mode(), Qt::ElideMiddle);
    EXPECT_EQ(delegate(M::ownColumn), nullptr) << "the screen sets its own";

    const std::vector<ColumnWidth> widths = model.columnWidths(table.font());
    EXPECT_EQ(widths[M::severityColumn].minimum, BadgeDelegate::widestSeverityCell()) << "the widest badge fits";
    // The badge raises the minimum to the widest badge and the ideal by the same amount: with a
    // widest badge of 26, the minimum is 26 and the ideal is 30 + 6 = 36.
    EXPECT_EQ(widths[M::severityColumn].ideal, 30 + BadgeDelegate::widestSeverityCell() - 20);

    // Short of room, the note narrows alone before any other leaves its ideal; with room to
    // spare the name takes it all.
    const int ideal = sum(widths, &ColumnWidth::ideal);
    struct Case {
        int available;
        int note;
        int name;
    } cases[] = {{ideal - 50, 110, 200}, {ideal + 100, 160, 300}};
    QHeaderView *header = table.horizontalHeader();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.available);
        // Adds the frame around the viewport so that the viewport itself is exactly c.available
        // wide.
        table.resize(c.available + (table.width() - table.viewport()->width()), 200);
        QCoreApplication::processEvents();
        ASSERT_EQ(table.viewport()->width(), c.available);
        EXPECT_EQ(header->sectionSize(M::noteColumn), c.note);
        EXPECT_EQ(header->sectionSize(M::nameColumn), c.name);
        EXPECT_EQ(header->sectionSize(M::countColumn), widths[M::countColumn].ideal);
    }
}

TEST_F(ColumnTableTest, HeaderClicksSortByTheColumnsWithAKeyOnly)
{
    using M = ItemModel;
    using Order = M::Order;
    QHeaderView *header = table.horizontalHeader();
    // setUpColumns showed the model's starting order, count, before any click.
    EXPECT_EQ(header->sortIndicatorSection(), M::countColumn) << "the model's own order";
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };

    model.asked.clear();
    click(M::nameColumn);
    click(M::nameColumn);
    // The first click asks for the forward order, and a second click on the same column reverses
    // it.
    EXPECT_EQ(model.asked, (std::vector<Order>{{Key::name, true}, {Key::name, false}}));
    for (const int keyless : {int(M::severityColumn), int(M::userColumn)}) {
        click(keyless);
        EXPECT_EQ(model.asked.size(), 2u) << keyless << " does not sort";
        // A keyless click neither sorts nor moves the indicator, which still shows name
        // descending.
        EXPECT_EQ(header->sortIndicatorSection(), M::nameColumn) << "the indicator stays on the order shown";
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    click(M::countColumn);
    // Moving to another keyed column starts again from its forward order.
    EXPECT_EQ(model.asked.back(), (Order{Key::count, true}));
}

} // namespace
