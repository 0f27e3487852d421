/*
 * Checks EventsView against a LoadedStore, covering which records the table shows and in what
 * order after filter and sort changes, and how the store-held selection drives the inspector and
 * its placeholders. It also covers the footer counts, the search text and the filter's free text
 * mirroring each other, sorting and filtering a million rows in the background, the row context
 * menu and the inspector pane toggle. The fixture loads five records and builds the view over the
 * loaded store. It then attaches a fatal QAbstractItemModelTester, so any model-consistency break
 * during a test aborts it. Larger stores are built inside the tests that need them. The helpers
 * read rows through the model's idAt. filter() waits for the store to settle, so assertions see
 * the finished result.
 */
#include "Views/Events/EventsView.h"

#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/RecordBuilder.h"
#include "Store/AuditStore.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/RecordInspector.h"
#include "Views/Events/EventsTableModel.h"
#include "Views/ScreenTable.h"
#include "support/LoadedStore.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"
#include "support/TrailBuilder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using TestRecords::RecordValue;

namespace {

// Event numbers given to the fixture records: execve for the one record with exec arguments,
// openRead for the path records.
constexpr uint16_t execve = 23;
constexpr uint16_t openRead = 72;

class EventsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale is fixed so grouped counts such as "1,501" and the English texts compare the
        // same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Ids 1-5, one second apart; 2 and 4 are the ones a filter by pid 200 keeps.
        ASSERT_TRUE(store.load({RecordValue(execve, 10).subject(501, 501, 100).execArgs({"ssh", "host"}),
                                RecordValue(openRead, 11).subject(501, 501, 200).path("/etc/hosts"),
                                RecordValue(openRead, 12).subject(501, 501, 100).path("/etc/passwd").failed(13),
                                RecordValue(openRead, 13).subject(501, 501, 200).path("/tmp/x"),
                                RecordValue(openRead, 14).subject(501, 501, 100).path("/tmp/y")}));
        // The view is built after the load, so its model starts out holding all five records. Only
        // the store is passed in the context.
        view = std::make_unique<EventsView>(ViewContext{&store, nullptr, nullptr});
        // Fatal mode makes any inconsistent signal or index from the model abort the test at once,
        // including during resets and sorts.
        tester = std::make_unique<QAbstractItemModelTester>(view->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Reads ids in the model's current row order, so the result reflects both the filter and the
    // sort.
    std::vector<int64_t> shownIDs() const
    {
        std::vector<int64_t> ids;
        for (int row = 0; row < view->model()->rowCount(); ++row) ids.push_back(view->model()->idAt(row));
        return ids;
    }

    // Yields nullopt when no row is selected, as happens when the store's selected record is
    // filtered out of the table.
    std::optional<int64_t> highlightedID() const
    {
        const QModelIndexList rows = view->table()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return view->model()->idAt(rows.first().row());
    }

    // setFilter alone may leave the match running. settle() waits for it, and a failed wait ends
    // the calling test's checks at this helper.
    void filter(EventFilter f)
    {
        store.setFilter(std::move(f));
        ASSERT_TRUE(store.settle());
    }

    // Builds a filter limited to the given record ids. An empty set matches nothing, which gives
    // the "0 of 5 records" case below.
    static EventFilter records(std::unordered_set<int64_t> ids)
    {
        EventFilter f;
        f.recordIDs = std::move(ids);
        return f;
    }

    // Looks up a footer label by its object name, for example "recordCounts" or "selectedRecord".
    QString footerText(const char *name) const { return view->findChild<QLabel *>(name)->text(); }

    LoadedStore store;
    std::unique_ptr<EventsView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// With no filter, all five records show in id order, which is also time order because the fixture
// records are one second apart.
TEST_F(EventsViewTest, FirstShowsTheFilteredRecordsInTimeOrderWithTheInspector)
{
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(view->inspectorAction()->isChecked());
    EXPECT_EQ(view->inspectorAction()->text(), "Inspector");
    EXPECT_EQ(view->inspectorAction()->toolTip(), "Show or hide the record inspector");
    EXPECT_EQ(view->inspectorAction()->property("symbol").toString(), "sidebar.right");
    EXPECT_TRUE(view->actions().contains(view->inspectorAction()));
    EXPECT_EQ(view->searchPrompt(), QString::fromUtf8("Path, command, user, event, pid\u2026"));

    // The screen factory must hand back an EventsView for Screen::events. The unique_ptr owns the
    // result.
    std::unique_ptr<ScreenWidget> made(makeScreen(Screen::events, ViewContext{&store, nullptr, nullptr}));
    EXPECT_NE(dynamic_cast<EventsView *>(made.get()), nullptr);
}

// Two results with the same count, first id and last id but different records in between: the
// table must show the second one, whatever the sort.
TEST_F(EventsViewTest, EveryNewFilterResultReachesTheTable)
{
    // Both directions are run, so a result reaching the table is not an accident of the ascending
    // path.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        view->table()->sortByColumn(EventsTableModel::timeColumn, order);
        filter(records({1, 2, 5}));
        // In descending time order the ids reverse, because ids rise with time in the fixture.
        const auto first = order == Qt::AscendingOrder ? std::vector<int64_t>{1, 2, 5} : std::vector<int64_t>{5, 2, 1};
        EXPECT_EQ(shownIDs(), first);
        filter(records({1, 3, 5}));
        const auto second = order == Qt::AscendingOrder ? std::vector<int64_t>{1, 3, 5} : std::vector<int64_t>{5, 3, 1};
        EXPECT_EQ(shownIDs(), second);
    }
}

// The selection lives in the store as a record id. The table highlight and the inspector are both
// derived from it.
TEST_F(EventsViewTest, TheSelectionIsTheStoresRecordIdKeptWhileHidden)
{
    store.setSelectedRecordID(4);
    EXPECT_EQ(highlightedID(), 4);

    EventFilter pid100;
    pid100.pid = 100;
    // pid 100 keeps records 1, 3 and 5. Record 4 leaves the table, yet the store still selects it
    // and the inspector keeps showing it.
    filter(pid100);
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(highlightedID(), std::nullopt);
    EXPECT_EQ(store.selectedRecordID(), 4); // hidden, still selected
    ASSERT_TRUE(view->inspector()->record());
    EXPECT_EQ(view->inspector()->record()->id, 4);
    // The fixture records report 0 bytes and 0 tokens. The id is written after "#" with no
    // grouping.
    EXPECT_EQ(footerText("selectedRecord"), QString::fromUtf8("#4 \u00B7 0 bytes \u00B7 0 tokens"));

    // Clearing the filter resets the model, and the highlight on record 4 must be set again after
    // that reset.
    filter(EventFilter());
    EXPECT_EQ(highlightedID(), 4); // re-applied after the reset

    // A header click on another column sorts it forward; a second click reverses it.
    QHeaderView *header = view->table()->horizontalHeader();
    // Widening the header puts the result column's section on screen. The click lands 5 pixels
    // inside it.
    header->resize(1200, 30);
    const QPoint result(header->sectionViewportPosition(EventsTableModel::resultColumn) + 5, 5);
    // The sorts are made on the pool.
    const auto sorted = [&] { return waitUntil([&] { return !view->model()->isSorting(); }); };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, result);
    ASSERT_TRUE(sorted());
    // Ascending by result puts the successes 1, 2, 4 and 5 before failed record 3. Descending puts
    // 3 first, while the tied successes keep their time order both ways.
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{1, 2, 4, 5, 3}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, result);
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{3, 1, 2, 4, 5}));
    EXPECT_EQ(highlightedID(), 4); // and after a sort

    // A click selects in the store; the inspector follows.
    view->table()->selectRow(0);
    // After the descending sort, row 0 holds record 3, so selecting that row writes 3 to the
    // store.
    EXPECT_EQ(store.selectedRecordID(), 3);
    EXPECT_EQ(view->inspector()->record()->id, 3);
}

// No record is selected at start, so the stack shows the "noSelection" placeholder.
TEST_F(EventsViewTest, ASelectionThatNoLongerResolvesShowsNoSelection)
{
    auto *stack = view->findChild<QStackedWidget *>();
    auto *placeholder = view->findChild<ContentUnavailable *>("noSelection");
    ASSERT_TRUE(stack && placeholder);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    EXPECT_EQ(placeholder->title(), "No selection");
    EXPECT_EQ(placeholder->symbol(), "sidebar.right");
    EXPECT_EQ(placeholder->description(), "Select a record to see every token it contains.");
    store.setSelectedRecordID(2);
    EXPECT_EQ(stack->currentWidget(), view->inspector());
    // Hex view and one expanded token are set here, so the reset after the placeholder can be
    // observed.
    view->inspector()->setShowHex(true);
    view->inspector()->setTokenExpanded(0, true);
    // Id 999 matches no loaded record. The stack falls back to the placeholder and the footer's
    // record text empties.
    store.setSelectedRecordID(999);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    EXPECT_EQ(footerText("selectedRecord"), "");
    // The inspector that comes back after the placeholder starts closed, even on the same record.
    store.setSelectedRecordID(2);
    EXPECT_EQ(stack->currentWidget(), view->inspector());
    // Even though the record is the same id 2, the hex view and token expansion start over.
    EXPECT_FALSE(view->inspector()->showHex());
    EXPECT_TRUE(view->inspector()->expandedTokens().empty());
}

// A drill-down that finds no record (a process started before the trail, which left none in it)
// says so in the inspector as over the table, not showing the record selected before; the
// selection is kept, and comes back with a filter that holds it.
TEST_F(EventsViewTest, AResultWithNoRecordsSaysSoInTheInspectorToo)
{
    // The fixture's pids are only 100 and 200, so pid 4242 leaves an empty result while record 2
    // is selected.
    auto *stack = view->findChild<QStackedWidget *>();
    ASSERT_TRUE(stack);
    store.setSelectedRecordID(2);
    ASSERT_EQ(stack->currentWidget(), view->inspector());
    EventFilter process;
    process.pid = 4242;
    process.label = "launchd (pid 4242)";
    filter(process);
    auto *none = qobject_cast<ContentUnavailable *>(stack->currentWidget());
    // The streamed message reads the inspector's record only when the assertion fails.
    ASSERT_TRUE(none) << "the inspector still shows record " << view->inspector()->record()->id;
    EXPECT_EQ(none->title(), "No records to inspect");
    EXPECT_EQ(none->description(), "No record in the loaded trails passes the filters.");
    // An empty result keeps the store's selection, so clearing the filter can bring record 2 back
    // into the inspector.
    EXPECT_EQ(store.selectedRecordID(), 2);
    filter(EventFilter());
    EXPECT_EQ(stack->currentWidget(), view->inspector());
    EXPECT_EQ(view->inspector()->record()->id, 2);
}

TEST_F(EventsViewTest, EmptyResultShowsThePlaceholderExceptWhileFiltering)
{
    // The view is shown so that isVisible reports real visibility for the placeholder and the
    // progress bar.
    view->resize(1000, 600);
    view->show();
    auto *empty = view->findChild<ContentUnavailable *>("noMatchingRecords");
    auto *busy = view->findChild<QProgressBar *>("filteringIndicator");
    ASSERT_TRUE(empty && busy);
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(footerText("recordCounts"), "5 of 5 records");

    // An empty id set makes the result empty, and the "noMatchingRecords" placeholder appears.
    filter(records({}));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "No matching records");
    EXPECT_EQ(empty->symbol(), "line.3.horizontal.decrease.circle");
    EXPECT_EQ(empty->description(), "Adjust or clear the filters.");
    EXPECT_EQ(footerText("recordCounts"), "0 of 5 records");

    // With a one-minute delay the new filter stays pending. The checks below run mid-filter: the
    // placeholder hides even though the last result was empty, and the busy bar shows.
    store.setFilterDelay(std::chrono::milliseconds(60000));
    store.setFilter(records({7}));
    ASSERT_TRUE(store.isFiltering());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(busy->isVisible());
}

// Counts read alike wherever they are shown: the footer's and the inspector's group their digits
// as the lists do; the selected record's id is a name and is not grouped.
TEST_F(EventsViewTest, FooterAndInspectorGroupCountsButNotTheSelectedRecordsId)
{
    LoadedStore big;
    std::vector<AuditRecord> many;
    // Pids alternate between 100 for even i and 101 for odd i, so 750 of these 1,500 match pid
    // 100.
    for (int i = 0; i < 1500; ++i) many.push_back(RecordValue(openRead, 100 + i).subject(501, 501, 100 + i % 2));
    // Last, 2,000 port tokens between a header and a trailer: 6,025 bytes.
    many.push_back(*BSMParser::makeRecord(TestBSM::portTokensRecord(2000), 0, 0));
    // 1,500 plain records plus the token record make 1,501 in all. The token record does not match
    // pid 100, giving "750 of 1,501".
    ASSERT_TRUE(big.load(std::move(many)));
    EventsView bigView(ViewContext{&big, nullptr, nullptr});
    bigView.resize(1200, 700);
    bigView.show();
    EventFilter even;
    even.pid = 100;
    big.setFilter(even);
    ASSERT_TRUE(big.settle());
    // Id 1235 comes from even i 1234, so it passes the pid 100 filter. The footer shows it as
    // "#1235", without the grouping the counts use.
    big.setSelectedRecordID(1235);
    EXPECT_EQ(bigView.findChild<QLabel *>("recordCounts")->text(), "750 of 1,501 records");
    EXPECT_EQ(bigView.findChild<QLabel *>("selectedRecord")->text(),
              QString::fromUtf8("#1235 \u00B7 0 bytes \u00B7 0 tokens"));
    big.setFilter(EventFilter());
    ASSERT_TRUE(big.settle());
    EXPECT_EQ(bigView.findChild<QLabel *>("recordCounts")->text(), "1,501 of 1,501 records");

    // The token record was loaded last, so its id is the last one in the store.
    const int64_t tokens = big.records().back().id;
    big.setSelectedRecordID(tokens);
    EXPECT_EQ(bigView.findChild<QLabel *>("selectedRecord")->text().toStdString(),
              "#" + std::to_string(tokens) + " \u00B7 6,025 bytes \u00B7 2,002 tokens");
    RecordInspector *inspector = bigView.inspector();
    // The inspector decodes and fills in the background, and its titles are only read after both
    // finish.
    ASSERT_TRUE(waitUntil([&] { return !inspector->isDecoding() && !inspector->isFilling(); }));
    const auto title = [&](const char *name) {
        const auto *label = inspector->widget()->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    };
    // 2,000 port tokens plus the header and the trailer give 2,002 tokens.
    EXPECT_EQ(title("tokensTitle"), "Tokens (2,002)");
    EXPECT_EQ(title("rawTitle"), "Raw record (6,025 bytes)");
}

TEST_F(EventsViewTest, SearchIsTheFiltersFreeText)
{
    // setSearch writes the filter's text at once. The matching result only lands after settle().
    view->setSearch("hosts");
    EXPECT_EQ(store.filter().text, "hosts");
    ASSERT_TRUE(store.settle());
    // Only record 2 has a path containing "hosts".
    EXPECT_EQ(shownIDs(), (std::vector<int64_t>{2}));

    EventFilter other;
    other.text = "passwd";
    // The sync also runs the other way: a filter set in the store rewrites the view's search text,
    // and an empty filter clears it.
    store.setFilter(other);
    EXPECT_EQ(view->search(), "passwd");
    store.setFilter(EventFilter());
    EXPECT_EQ(view->search(), "");

    // A new screen starts from the store's text.
    store.setFilter(other);
    EventsView again(ViewContext{&store, nullptr, nullptr});
    EXPECT_EQ(again.search(), "passwd");
}

// Checks that a long sort or filter never swaps in partial rows: the old rows stay until the
// sorted result replaces them in one reset.
TEST_F(EventsViewTest, AMillionRowsSortedAndSearchedKeepShowingTheOldRowsUntilTheResultLands)
{
    // A million reads, pids falling as time goes on; one in a thousand reads the needle.
    constexpr size_t count = 1'000'000;
    std::vector<AuditRecord> many(count);
    RecordBuilder builder(nullptr, count * 16);
    SubjectInfo subject;
    for (size_t i = 0; i < count; ++i) {
        many[i].event = openRead;
        many[i].time = double(i);
        // pid = (999,999 - i) / 1000, so i = 0 gets pid 999 and the last 1,000 records get pid 0.
        // Each pid covers 1,000 consecutive records.
        subject.pid = uint32_t((count - 1 - i) / 1000);
        builder.setSubject(subject);
        // i % 1000 == 0 is the first, earliest record of each pid block. That gives one needle per
        // pid, 1,000 in all.
        builder.addPath(i % 1000 == 0 ? "/etc/needle" : "/tmp/f");
        builder.finish(many[i], 0, 0);
    }
    builder.trim();
    LoadedStore big;
    ASSERT_TRUE(big.load(std::move(many)));
    EventsView bigView(ViewContext{&big, nullptr, nullptr});
    bigView.resize(1200, 700);
    bigView.show();
    EventsTableModel *model = bigView.model();
    auto *busy = bigView.findChild<QProgressBar *>("filteringIndicator");
    ASSERT_TRUE(busy);
    ASSERT_EQ(model->rowCount(), int(count));

    // Sorted by PID with a click on its header: the rows stay in time order until the sort lands.
    QHeaderView *header = bigView.table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(EventsTableModel::pidColumn) + 5, 5));
    // Right after the click the sort is still running. Row 0 is still record 1, the earliest in
    // time, and the busy bar shows.
    EXPECT_TRUE(model->isSorting());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(model->idAt(0), 1);
    ASSERT_TRUE(waitUntil([&] { return !model->isSorting(); }, 60000));
    EXPECT_FALSE(busy->isVisible());
    // Pid 0 covers i 999,000 to 999,999, and ties stay in time order. The first row is therefore
    // id 999,001, which is count - 999.
    EXPECT_EQ(model->idAt(0), int64_t(count - 999)) << "smallest pid first, the earliest of them first";

    // Searched: the sorted million rows stay while the matching runs and its result is sorted;
    // the table changes once, to the sorted result.
    const int64_t firstShown = model->idAt(0);
    // Each model reset logs the row count and the first id, to prove the table changes exactly
    // once.
    std::vector<std::pair<int, int64_t>> resets;
    QObject::connect(model, &QAbstractItemModel::modelReset,
                     [&] { resets.emplace_back(model->rowCount(), model->idAt(0)); });
    bigView.setSearch("needle");
    EXPECT_TRUE(big.isFiltering());
    // The predicate's checks run on every poll while the filter or the sort is pending. Each poll
    // asserts the busy bar and the untouched sorted million rows.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!big.isFiltering() && !model->isSorting()) return true;
            EXPECT_TRUE(busy->isVisible());
            EXPECT_EQ(model->rowCount(), int(count));
            EXPECT_EQ(model->idAt(0), firstShown);
            return false;
        },
        60000));
    EXPECT_FALSE(busy->isVisible());
    // The needle of pid 0 is i = 999,000, which is id 999,001. It comes first among the 1,000
    // needle rows sorted by pid.
    EXPECT_EQ(resets, (std::vector<std::pair<int, int64_t>>{{int(count / 1000), int64_t(count - 999)}}))
        << "one change, to a thousand rows by pid, smallest first";
    // The last row is the needle of pid 999, which is i = 0 and therefore id 1.
    EXPECT_EQ(model->idAt(int(count / 1000) - 1), 1);
}

TEST_F(EventsViewTest, RowsOfferTheRecordMenuAndTheInspectorCanBeHidden)
{
    // Row -1 and row 5 lie outside the five rows, so no menu is made for them.
    EXPECT_EQ(view->contextMenuForRow(-1), nullptr);
    EXPECT_EQ(view->contextMenuForRow(5), nullptr);
    // Row 1 holds record 2, which has pid 200. The caller owns the returned menu and deletes it.
    QMenu *menu = view->contextMenuForRow(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), "Show Events for PID 200");
    delete menu;

    view->resize(1200, 700);
    view->show();
    // The inspector sits inside the frame's side pane, and the action hides and shows that whole
    // pane.
    QWidget *pane = view->frame()->pane();
    ASSERT_TRUE(pane->isAncestorOf(view->inspector()));
    EXPECT_TRUE(pane->isVisible());
    view->inspectorAction()->trigger();
    EXPECT_FALSE(pane->isVisible());
    view->inspectorAction()->trigger();
    EXPECT_TRUE(pane->isVisible());
    // Showing only its placeholder, the pane gives way to the table; with a record, down to 320 only.
    EXPECT_GE(pane->width(), MasterDetail::emptyPaneMinimum);
    EXPECT_LT(pane->width(), 320);
    // Processing events lets the layout apply the wider minimum a shown record asks for.
    store.setSelectedRecordID(store.records().front().id);
    QCoreApplication::processEvents();
    EXPECT_GE(pane->width(), 320);
    EXPECT_LE(pane->width(), 600);
}

} // namespace
