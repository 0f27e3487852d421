/*
 * Tests for the network screen, run on six records loaded into a LoadedStore. Each test builds a
 * NetworkView with a model tester that aborts on any model contract breach. The tests check which
 * rows show with and without local sockets, and the counts on the destination and process cards.
 * They also check that a card click fills the search, that the selection survives a search,
 * drill-down to the events screen, and the read-only address editor. Rows are derived off the UI
 * thread, so each change is followed by settle() before the rows are read.
 */
#include "Views/Network/NetworkView.h"

#include "Views/Records/BarList.h"
#include "Views/Network/NetworkTableModel.h"
#include "support/LoadedStore.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using TestRecords::RecordValue;

namespace {

// Event kind given to each socket record; the path-only sixth record uses a different kind.
constexpr uint16_t connectEvent = 32;

class NetworkViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the locale so texts such as "3 network records" compare the same on any machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Ids 1-5: two remote, one loopback only, one UNIX-domain, one without sockets.
        ASSERT_TRUE(store.load({RecordValue(connectEvent, 10).subject(501, 501, 100).socket("10.0.0.1:443"),
                                RecordValue(connectEvent, 11).subject(501, 501, 200).socket("127.0.0.1:80"),
                                RecordValue(connectEvent, 12).subject(501, 501, 100).socket("10.0.0.1:443").failed(),
                                RecordValue(connectEvent, 13).subject(501, 501, 300).socket("/var/run/syslog"),
                                RecordValue(connectEvent, 14).subject(501, 501, 100).socket("93.184.216.34:80"),
                                RecordValue(72, 15).subject(501, 501, 100).path("/etc/hosts")}));
        view = std::make_unique<NetworkView>(ViewContext{&store, nullptr, nullptr});
        view->resize(1200, 800);
        // Fatal mode stops the test at the first row or index inconsistency the model reports
        // during any later step.
        tester = std::make_unique<QAbstractItemModelTester>(view->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Without this the first assertions could read an empty or stale table.
        settle();
    }

    // The rows are derived on the pool: waits until the screen shows the latest.
    void settle() const
    {
        ASSERT_TRUE(waitUntil([&] { return !view->isDeriving(); }));
    }

    std::vector<int64_t> shownIDs() const
    {
        std::vector<int64_t> ids;
        // Collects ids in display order, so sort and filter results compare as plain id lists.
        for (int row = 0; row < view->model()->rowCount(); ++row) ids.push_back(view->model()->recordAt(row).id);
        return ids;
    }

    std::optional<int64_t> highlighted() const
    {
        // Reports what the table highlights, as distinct from the id the view remembers through
        // selection().
        const QModelIndexList rows = view->table()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return view->model()->recordAt(rows.first().row()).id;
    }

    LoadedStore store;
    std::unique_ptr<NetworkView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(NetworkViewTest, ListsRecordsWithSocketsAndCountsThem)
{
    EXPECT_EQ(view->searchPrompt(), QString::fromUtf8("Address, port, process\u2026"));
    EXPECT_TRUE(view->hideLocalSwitch()->isChecked());
    EXPECT_EQ(view->hideLocalSwitch()->text(), "Hide local && UNIX-domain sockets");
    // Hiding local drops 2 (loopback) and 4 (UNIX path), and 6 has no socket, which leaves 1, 3
    // and 5.
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(view->countLabel()->text(), "3 network records");
    ASSERT_EQ(view->destinationsList()->items().size(), 2u);
    EXPECT_EQ(view->destinationsList()->items()[0], (CountItem{"10.0.0.1:443", "10.0.0.1:443", 2}));

    view->hideLocalSwitch()->setChecked(false);
    settle();
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(view->destinationsList()->items().size(), 4u) << "UNIX-domain paths can be destinations";

    view->table()->sortByColumn(NetworkTableModel::resultColumn, Qt::DescendingOrder);
    settle();
    // Descending by result puts the only failed record, 3, above the successes.
    EXPECT_EQ(shownIDs().front(), 3) << "the failure first";
    EXPECT_EQ(view->model()->data(view->model()->index(0, NetworkTableModel::addressColumn)).toString(), "10.0.0.1:443");
}

TEST_F(NetworkViewTest, CardClicksFillTheSearchAndBothCardsFollow)
{
    QSignalSpy changed(view.get(), &ScreenWidget::searchChanged);
    // Clicking a card row copies its value into the search and emits searchChanged exactly once.
    view->destinationsList()->rows().first()->click();
    EXPECT_EQ(view->search(), "10.0.0.1:443");
    ASSERT_EQ(changed.count(), 1) << "the toolbar field follows searchChanged";
    settle();
    // The search keeps records 1 and 3, and the destinations card narrows to the single match.
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(view->destinationsList()->items().size(), 1u);
    EXPECT_EQ(view->countLabel()->text(), "2 network records");

    view->setSearch("");
    settle();
    ASSERT_FALSE(view->processesList()->items().empty());
    const CountItem unknown = view->processesList()->items().front();
    EXPECT_EQ(unknown.label, "unknown") << "records without an image";
    view->processesList()->rows().first()->click();
    EXPECT_EQ(view->search(), "unknown");
}

TEST_F(NetworkViewTest, SelectionSurvivesASearchThatHidesIt)
{
    // In the default order 1, 3, 5, row 1 holds record 3.
    view->table()->selectRow(1);
    ASSERT_EQ(view->selection(), 3);
    view->setSearch("93.184");
    settle();
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{5}));
    EXPECT_EQ(view->selection(), 3);
    // The remembered selection stays 3 while hidden, and it is highlighted again once the search
    // clears.
    EXPECT_EQ(highlighted(), std::nullopt);
    view->setSearch("");
    settle();
    EXPECT_EQ(highlighted(), 3);
}

TEST_F(NetworkViewTest, DoubleClickAndReturnOpenTheRecordOnTheEventsScreen)
{
    // Row 2 is record 5, so the events screen is filtered to that id alone and selects it.
    view->openRow(2);
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().recordIDs, (std::optional<std::unordered_set<int64_t>>{{5}}));
    EXPECT_EQ(store.filter().label, "network record");
    EXPECT_EQ(store.selectedRecordID(), 5);

    // Going back first lets the Return key's screen change be observed afresh.
    store.setScreen(Screen::network);
    view->table()->selectRow(0);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view->table(), &enter);
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().recordIDs, (std::optional<std::unordered_set<int64_t>>{{1}}));
    EXPECT_EQ(store.selectedRecordID(), 1);

    QMenu *menu = view->contextMenuForRow(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions().isEmpty()) << "the shared record menu";
    // A row past the end gets no menu.
    EXPECT_EQ(view->contextMenuForRow(7), nullptr);
}

TEST_F(NetworkViewTest, AClickIntoTheSelectedRowsAddressOpensItForSelectingAndCopying)
{
    view->show();
    QTableView *table = view->table();
    const QPoint address = table->visualRect(view->model()->index(0, NetworkTableModel::addressColumn)).center();
    const auto editor = [&] { return table->findChild<QLineEdit *>(QStringLiteral("addressEditor")); };
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, address);
    EXPECT_EQ(view->selection(), 1);
    // Waiting past the double-click interval keeps the next click from counting as a double-click.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(editor(), nullptr) << "the click that selects the row opens nothing";

    // Only a click on the already selected row opens the editor.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, address);
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->isVisible(); }));
    QLineEdit *line = editor();
    EXPECT_TRUE(line->isReadOnly());
    EXPECT_EQ(line->text(), "10.0.0.1:443");
    EXPECT_EQ(store.screen(), Screen::dashboard) << "no drill-down";

    // The mouse selects the host alone, Ctrl+C copies it, and nothing is written back.
    const int left = line->contentsRect().left() + 2; // a line edit's own text margin
    const QFontMetrics metrics(line->font());
    QTest::mousePress(line, Qt::LeftButton, {}, QPoint(left + 1, line->height() / 2));
    QTest::mouseMove(line, QPoint(left + metrics.horizontalAdvance("10.0.0.1") + 1, line->height() / 2));
    QTest::mouseRelease(line, Qt::LeftButton, {},
                        QPoint(left + metrics.horizontalAdvance("10.0.0.1") + 1, line->height() / 2));
    EXPECT_EQ(line->selectedText(), "10.0.0.1");
    // Seeding the clipboard proves Ctrl+C wrote it.
    QGuiApplication::clipboard()->setText("stale");
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.0.0.1");
    QTest::keyClick(line, Qt::Key_Escape);
    // Escape leaves the model's address unchanged, so the read-only editor wrote nothing back.
    EXPECT_EQ(view->model()->data(view->model()->index(0, NetworkTableModel::addressColumn)).toString(), "10.0.0.1:443");

    // A double-click on the address still opens the record.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, address);
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.selectedRecordID(), 1);
}

} // namespace
