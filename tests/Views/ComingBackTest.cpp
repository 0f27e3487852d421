// A screen left and come back to is where the user left it: its search, its selection and detail,
// its main list's current row and scroll position, and its own picks, though the shell makes a new
// widget for it. Driven with real keys and clicks: arrows and Return in the list, typing in the
// toolbar's field, the Go shortcuts and the sidebar.
#include "Views/Records/ColumnTable.h"
#include "Views/Findings/FindingDetail.h"
#include "Views/Findings/FindingsTableModel.h"
#include "Views/Findings/FindingsView.h"
#include "Views/Kit/PoolWork.h"
#include "Views/MainToolbar.h"
#include "Views/Monitor/AlertTableModel.h"
#include "Views/Monitor/MonitorView.h"
#include "Views/Network/NetworkView.h"
#include "Views/Processes/ProcessDetail.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessesView.h"
#include "Views/Reference/ReferenceView.h"
#include "Views/Sources/SourcesView.h"
#include "support/KeyedWindow.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

namespace {

using TestBSM::TrailRecordBuilder;

// Many processes, each executing, changing the clock (a finding each) and connecting: lists several
// screenfuls long on the Processes, Findings and Network screens.
TestBSM::Bytes manyProcesses(int count)
{
    TestBSM::Bytes out;
    for (int i = 0; i < count; ++i) {
        TestBSM::Subject subject;
        subject.pid = uint32_t(1000 + i);
        subject.euid = subject.ruid = i % 2 ? 0 : 501;
        const std::string image = "/usr/bin/tool" + std::to_string(i);
        for (const TestBSM::Bytes &record :
             {TrailRecordBuilder(23, uint32_t(1700000000 + 2 * i))
                  .path(image)
                  .execArgs({image, "--run"})
                  .subject(subject)
                  .returnValue(0)
                  .build(),
              TrailRecordBuilder(37, uint32_t(1700000001 + 2 * i)).subject(subject).returnValue(0).build(),
              TrailRecordBuilder(32, uint32_t(1700000001 + 2 * i))
                  .subject(subject)
                  .socketInet(uint16_t(1000 + i), {203, 0, 113, uint8_t(i % 250)})
                  .returnValue(0)
                  .build()})
            out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

class ComingBackTest : public KeyedWindow {
protected:
    void SetUp() override { KeyedWindow::SetUp({{QStringLiteral("many.bsm"), manyProcesses(400)}}, {1280, 800}); }

    QLineEdit *searchField() const { return content()->toolbar()->searchField(); }
    // Types over what the field holds.
    void type(const QString &text)
    {
        QTest::keyClick(searchField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(searchField(), text);
        settle();
    }
    // Row 5 of Findings clicked, then Ctrl-clicked: the current row, with nothing selected.
    void leaveRowFiveCurrentUnselected(FindingsView *findings)
    {
        QTableView *table = findings->table();
        const QPoint row = table->visualRect(table->model()->index(5, 1)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
        settle();
        ASSERT_EQ(findings->selection(), std::nullopt);
        ASSERT_EQ(table->currentIndex().row(), 5);
    }
    // Arrows down the focused list, a page at a time, then a row at a time; then the wheel turns
    // back a notch, so the list is not scrolled as bringing the current row into view scrolls it.
    static void goDown(QAbstractItemView *view, int pages, int rows)
    {
        for (int i = 0; i < pages; ++i) QTest::keyClick(view, Qt::Key_PageDown);
        for (int i = 0; i < rows; ++i) QTest::keyClick(view, Qt::Key_Down);
        const QPoint centre = view->viewport()->rect().center();
        QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
};

TEST_F(ComingBackTest, FindingsComeBackWithTheirSearchSelectionRowAndScroll)
{
    go(Screen::findings);
    auto *findings = qobject_cast<FindingsView *>(screen());
    ASSERT_TRUE(findings);
    // Sorted by a column of the user's choice, narrowed by a search that keeps most rows.
    QTableView *table = findings->table();
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(table->horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    settle();
    type(QStringLiteral("tool1"));
    const int shown = findings->model()->rowCount();
    ASSERT_GT(shown, 100);
    table->setFocus(Qt::TabFocusReason);
    goDown(table, 3, 2);
    settle();
    const std::optional<Uuid> selected = findings->selection();
    ASSERT_TRUE(selected);
    const int row = table->currentIndex().row();
    const int scrolled = table->verticalScrollBar()->value();
    const int sortColumn = table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = table->horizontalHeader()->sortIndicatorOrder();
    ASSERT_GT(row, 40);
    ASSERT_GT(scrolled, 0);

    // Return leads to the records on Events; Ctrl+4 comes back.
    QTest::keyClick(table, Qt::Key_Return);
    settle();
    ASSERT_EQ(store.screen(), Screen::events);
    go(Screen::findings);

    findings = qobject_cast<FindingsView *>(screen());
    ASSERT_TRUE(findings);
    table = findings->table();
    EXPECT_EQ(searchField()->text(), QStringLiteral("tool1"));
    EXPECT_EQ(findings->search(), QStringLiteral("tool1"));
    EXPECT_EQ(findings->model()->rowCount(), shown);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), sortColumn);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), sortOrder);
    EXPECT_EQ(findings->selection(), selected);
    EXPECT_EQ(table->currentIndex().row(), row);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(row, {}));
    EXPECT_EQ(table->verticalScrollBar()->value(), scrolled);
    ASSERT_TRUE(findings->detail());
    EXPECT_EQ(findings->detail()->finding().id, *selected);
    EXPECT_EQ(focus(), table);
    // And the keyboard goes on from there.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), row + 1);
}

// A row the user took the selection off (Ctrl and a click) stays the current one.
TEST_F(ComingBackTest, ACurrentRowWithoutASelectionComesBack)
{
    go(Screen::findings);
    auto *findings = qobject_cast<FindingsView *>(screen());
    ASSERT_NO_FATAL_FAILURE(leaveRowFiveCurrentUnselected(findings));

    choose(Screen::network);
    go(Screen::findings);
    findings = qobject_cast<FindingsView *>(screen());
    EXPECT_EQ(findings->selection(), std::nullopt);
    EXPECT_EQ(findings->table()->currentIndex().row(), 5);
    EXPECT_TRUE(findings->table()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(ComingBackTest, ProcessesComeBackWithTheirSearchSelectionRowScrollAndPicks)
{
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "tree");
        choose(Screen::processes);
        auto *processes = qobject_cast<ProcessesView *>(screen());
        ASSERT_TRUE(processes);
        if (list) {
            QTest::mouseClick(processes->modeButton(ProcessesView::Mode::list), Qt::LeftButton);
            QTest::mouseClick(processes->rootOnlySwitch(), Qt::LeftButton);
            settle();
        }
        type(QStringLiteral("tool"));
        auto *view = qobject_cast<QAbstractItemView *>(processes->mainView());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        goDown(view, 2, 3);
        settle();
        const std::optional<int64_t> selected = processes->selection();
        ASSERT_TRUE(selected);
        const int scrolled = view->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        const std::pair current(view->currentIndex().row(), view->currentIndex().parent().row());

        // Away with the sidebar, back with Ctrl+3.
        choose(Screen::network);
        go(Screen::processes);

        processes = qobject_cast<ProcessesView *>(screen());
        ASSERT_TRUE(processes);
        EXPECT_EQ(processes->mode(), list ? ProcessesView::Mode::list : ProcessesView::Mode::tree);
        EXPECT_EQ(processes->rootOnlySwitch()->isChecked(), list);
        EXPECT_EQ(searchField()->text(), QStringLiteral("tool"));
        EXPECT_EQ(processes->search(), QStringLiteral("tool"));
        EXPECT_EQ(processes->selection(), selected);
        view = qobject_cast<QAbstractItemView *>(processes->mainView());
        EXPECT_EQ(std::pair(view->currentIndex().row(), view->currentIndex().parent().row()), current);
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
        ASSERT_TRUE(processes->detail());
        EXPECT_EQ(processes->detail()->process().id, *selected);
        EXPECT_EQ(focus(), view);
    }
}

// Every other screen with a selection or picks of its own keeps them too, chosen with a click.
TEST_F(ComingBackTest, TheOtherScreensComeBackWithTheirSelectionAndPicks)
{
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.key = "clock|key";
    alert.eventTime = alert.raisedAt = 1700000001;
    alert.severityRaw = 2;
    alert.rule = "System clock changed";
    alerts->setAlerts({alert});
    const auto clickRow = [](QAbstractItemView *view, int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
    };
    struct Case {
        Screen screen;
        std::function<void(ScreenWidget *)> choose;
        std::function<std::string(ScreenWidget *)> kept;
    };
    const Case cases[] = {
        {Screen::network,
         [&](ScreenWidget *s) {
             auto *network = static_cast<NetworkView *>(s);
             QTest::mouseClick(network->hideLocalSwitch(), Qt::LeftButton);
             settle();
             clickRow(network->table(), 3);
         },
         [](ScreenWidget *s) {
             auto *network = static_cast<NetworkView *>(s);
             return std::to_string(network->selection().value_or(-1)) + " hide local "
                    + std::to_string(network->hideLocalSwitch()->isChecked()) + " row "
                    + std::to_string(network->table()->currentIndex().row());
         }},
        {Screen::sources, [&](ScreenWidget *s) { clickRow(static_cast<SourcesView *>(s)->table(), 0); },
         [](ScreenWidget *s) {
             auto *sources = static_cast<SourcesView *>(s);
             return std::to_string(sources->selection().value_or(-1)) + " detail "
                    + std::to_string(sources->detailPane() != nullptr);
         }},
        {Screen::monitor, [&](ScreenWidget *s) { clickRow(static_cast<MonitorView *>(s)->table(), 0); },
         [](ScreenWidget *s) {
             auto *monitor = static_cast<MonitorView *>(s);
             return std::to_string(monitor->selection().size()) + " row "
                    + std::to_string(monitor->table()->currentIndex().row());
         }},
        {Screen::reference,
         [&](ScreenWidget *s) {
             for (auto *segment : s->findChildren<QToolButton *>())
                 if (segment->text() == QStringLiteral("Tokens")) QTest::mouseClick(segment, Qt::LeftButton);
         },
         [](ScreenWidget *s) { return std::string(ReferenceView::rawValue(static_cast<ReferenceView *>(s)->tab())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.screen));
        choose(c.screen);
        c.choose(screen());
        settle();
        const std::string before = c.kept(screen());
        choose(Screen::dashboard);
        choose(c.screen);
        EXPECT_EQ(c.kept(screen()), before);
    }
}

// What the user does before the rows come back wins over the place kept for them. Here the list's
// rows are still being derived (held back, as on a busy machine) when the user turns to the outline
// and picks another process there, all with clicks or all with keys: back in the list, the keyboard
// stays on that process when the list is derived again for a trail added, rather than going back to
// the row the place kept.
TEST_F(ComingBackTest, AClickOrKeyBeforeTheRowsArriveWinsOverTheKeptRow)
{
    struct Gestures {
        const char *name;
        std::function<void(QToolButton *)> press;
        std::function<void(QTreeView *)> pickFirst;
    };
    const Gestures cases[] = {
        {"clicks", [](QToolButton *button) { QTest::mouseClick(button, Qt::LeftButton); },
         [](QTreeView *tree) {
             const QModelIndex first = tree->model()->index(0, 0);
             tree->scrollTo(first);
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
         }},
        {"keys", [](QToolButton *button) { QTest::keyClick(button, Qt::Key_Space); },
         [](QTreeView *tree) { QTest::keyClick(tree, Qt::Key_Home); }},
    };
    for (const Gestures &c : cases) {
        SCOPED_TRACE(c.name);
        choose(Screen::processes);
        auto *processes = qobject_cast<ProcessesView *>(screen());
        ASSERT_TRUE(processes);
        QTest::mouseClick(processes->modeButton(ProcessesView::Mode::list), Qt::LeftButton);
        settle();
        QTableView *table = processes->table();
        table->scrollToTop();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        goDown(table, 2, 3);
        settle();
        const std::optional<int64_t> kept = processes->selection();
        ASSERT_TRUE(kept);
        ASSERT_GT(table->currentIndex().row(), 0);

        choose(Screen::network);
        {
            const PoolWork::HoldResults busyMachine;
            choose(Screen::processes);
            processes = qobject_cast<ProcessesView *>(screen());
            ASSERT_TRUE(processes);
            ASSERT_TRUE(processes->listModel()->isDeriving());
            c.press(processes->modeButton(ProcessesView::Mode::tree));
            ASSERT_EQ(processes->mode(), ProcessesView::Mode::tree);
        }
        settle();
        ASSERT_GT(processes->tree()->model()->rowCount(), 0);
        c.pickFirst(processes->tree());
        const std::optional<int64_t> picked = processes->selection();
        ASSERT_TRUE(picked);
        ASSERT_NE(picked, kept);
        c.press(processes->modeButton(ProcessesView::Mode::list));
        settle();
        ASSERT_EQ(processes->mode(), ProcessesView::Mode::list);

        // Another trail comes in: the list is derived again.
        ASSERT_TRUE(ShellFixture::load(store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"),
                                                                        ShellFixture::incidentTrail())}));
        settle();
        ASSERT_EQ(screen(), processes);
        table = processes->table();
        ASSERT_TRUE(table->currentIndex().isValid());
        EXPECT_EQ(processes->listModel()->processAt(table->currentIndex().row()).id, *picked);
        EXPECT_EQ(processes->selection(), picked);
    }
}

// A search typed before the rows come is the user's too: the list starts at the top of what it
// finds, not at the row kept for the search before.
TEST_F(ComingBackTest, ASearchTypedBeforeTheRowsArriveWinsOverTheKeptRow)
{
    go(Screen::findings);
    auto *findings = qobject_cast<FindingsView *>(screen());
    ASSERT_TRUE(findings);
    ASSERT_NO_FATAL_FAILURE(leaveRowFiveCurrentUnselected(findings));

    choose(Screen::network);
    {
        const PoolWork::HoldResults busyMachine;
        choose(Screen::findings);
        ASSERT_TRUE(qobject_cast<FindingsView *>(screen())->model()->isDeriving());
        // Every row still matches, in the same order.
        type(QStringLiteral("tool"));
    }
    settle();
    findings = qobject_cast<FindingsView *>(screen());
    ASSERT_GT(findings->model()->rowCount(), 5);
    EXPECT_EQ(findings->table()->currentIndex().row(), 0);
}

// The row the user was on comes back by what it shows: alerts above it deleted while the screen was
// away move it up, and it is still the one the keyboard is on.
TEST_F(ComingBackTest, TheKeptRowIsTheSameItemThoughRowsBeforeItWentMeanwhile)
{
    std::vector<MonitorAlert> all;
    for (int i = 0; i < 10; ++i) {
        MonitorAlert alert;
        alert.id = Uuid::random();
        alert.key = "rule" + std::to_string(i) + "|key";
        alert.eventTime = alert.raisedAt = 1700000000 + i;
        alert.severityRaw = 2;
        alert.rule = "Rule " + std::to_string(i);
        all.push_back(alert);
    }
    alerts->setAlerts(all);
    choose(Screen::monitor);
    auto *monitor = qobject_cast<MonitorView *>(screen());
    ASSERT_TRUE(monitor);
    QTableView *table = monitor->table();
    constexpr int keptRow = 5;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(keptRow, 1)).center());
    settle();
    ASSERT_EQ(table->currentIndex().row(), keptRow);
    const Uuid kept = monitor->tableModel()->idAt(keptRow);
    std::set<Uuid> above;
    for (int row = 0; row < 3; ++row) above.insert(monitor->tableModel()->idAt(row));

    choose(Screen::dashboard);
    std::erase_if(all, [&](const MonitorAlert &alert) { return above.count(alert.id) > 0; });
    alerts->setAlerts(all);
    choose(Screen::monitor);
    monitor = qobject_cast<MonitorView *>(screen());
    ASSERT_TRUE(monitor);
    table = monitor->table();
    ASSERT_TRUE(table->currentIndex().isValid());
    EXPECT_EQ(monitor->tableModel()->idAt(table->currentIndex().row()), kept);
    EXPECT_EQ(table->currentIndex().row(), keptRow - 3);
}

// The Events screen's place is the store's: a drill-down's filter and record are not undone by the
// search it had when it was left.
TEST_F(ComingBackTest, ADrillDownIntoEventsKeepsItsFilter)
{
    go(Screen::events);
    type(QStringLiteral("tool7"));
    go(Screen::findings);
    auto *findings = qobject_cast<FindingsView *>(screen());
    QTest::keyClick(findings->table(), Qt::Key_Down);
    settle();
    const std::optional<Finding> finding = findings->detail() ? std::optional(findings->detail()->finding())
                                                              : std::nullopt;
    ASSERT_TRUE(finding);
    QTest::keyClick(findings->table(), Qt::Key_Return);
    settle();
    ASSERT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(searchField()->text(), QString());
    EXPECT_EQ(store.filter().text, "");
    ASSERT_TRUE(store.filter().recordIDs);
    EXPECT_EQ(store.selectedRecordID(), std::optional<int64_t>(finding->recordIDs.front()));
}

// The place is of the trails it was taken over: after another trail comes in, the screen starts afresh.
TEST_F(ComingBackTest, ANewTrailStartsTheScreensAfresh)
{
    go(Screen::findings);
    type(QStringLiteral("tool1"));
    go(Screen::events);
    ASSERT_TRUE(ShellFixture::load(store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"),
                                                                    ShellFixture::incidentTrail())}));
    settle();
    go(Screen::findings);
    EXPECT_EQ(screen()->search(), QString());
    EXPECT_EQ(searchField()->text(), QString());
}

} // namespace
