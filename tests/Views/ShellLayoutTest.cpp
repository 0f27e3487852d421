// The screens fit the window they open in: beside a list, the detail column gives way first, down
// to its minimum, and only then do the list's columns narrow below their ideal widths; below the
// sum of the minimums the list scrolls sideways, and only there does the sidebar give way. Checked
// on every master-detail screen with a row selected, at the size a 1920x1080 screen opens the
// window at, at 1280x800 and at 1100x720; the columns' ideals are read from their own table, not
// from the figure the layout works with. Then the widths the user drags the panes and the sidebar
// to, which come back in the next window.
#include "Views/MainWindow.h"

#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/TableColumns.h"
#include "Views/ContentView.h"
#include "Views/Events/EventsTableModel.h"
#include "Views/Findings/FindingsTableModel.h"
#include "Views/Live/LiveRecordsModel.h"
#include "Views/Monitor/AlertTableModel.h"
#include "Views/Network/NetworkTableModel.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessesView.h"
#include "Views/Sidebar.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"
#include "support/ShellWindow.h"
#include "support/SplitterDrag.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using namespace LiveCapture;

// Five-digit pids, as a busy host's trail has, a connection and a clock change (a finding).
Bytes busyTrail()
{
    Subject user;
    user.auid = user.ruid = user.euid = 501;
    user.pid = 49152;
    return trail({
        TrailRecordBuilder(23, 1700000000)
            .path("/usr/bin/curl")
            .execArgs({"curl", "http://x"})
            .subject(user)
            .returnValue(0)
            .build(),
        TrailRecordBuilder(32, 1700000001).subject(user).socketInet(443, {203, 0, 113, 45}).returnValue(0).build(),
        TrailRecordBuilder(37, 1700000002).subject(user).returnValue(0).build(),
    });
}

MonitorAlert anAlert()
{
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.kind = MonitorAlert::Kind::finding;
    alert.key = "clock|key";
    alert.eventTime = alert.raisedAt = 1700000002;
    alert.severityRaw = 2;
    alert.rule = "System clock changed";
    alert.category = "Defense Evasion";
    alert.technique = "T1070.006";
    alert.user = "alice";
    alert.summary = "settimeofday() by alice";
    alert.explanation = "The clock moved.";
    return alert;
}

// The columns' own minimum and ideal widths, from the column table of the table's model.
using OwnColumns = std::vector<ColumnWidth> (*)(const QTableView *);
template <typename Model>
std::vector<ColumnWidth> ownColumns(const QTableView *table)
{
    return static_cast<const Model *>(table->model())->columnWidths(table->font());
}

// What one master-detail screen shows now.
struct Shown {
    QTableView *table = nullptr;
    MasterDetail *frame = nullptr;
    OwnColumns columns = nullptr;

    // The width the list needs for its columns at their own ideal widths: the columns, its frame and
    // its vertical bar.
    int idealWidth() const
    {
        int width = 2 * table->frameWidth() + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
        for (const ColumnWidth &column : columns(table)) width += column.ideal;
        return width;
    }
    // The columns narrower than their own ideal widths (the view may widen a column for a badge,
    // never narrow one).
    QStringList belowIdeal() const
    {
        QStringList narrow;
        const std::vector<ColumnWidth> own = columns(table);
        for (size_t column = 0; column < own.size(); ++column)
            if (table->horizontalHeader()->sectionSize(int(column)) < own[column].ideal)
                narrow << table->model()->headerData(int(column), Qt::Horizontal).toString();
        return narrow;
    }
};

class ShellLayoutTest : public ShellWindow {
protected:
    void SetUp() override
    {
        ShellWindow::SetUp();
        ASSERT_TRUE(ShellFixture::load(
            store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"), ShellFixture::incidentTrail()),
                    ShellFixture::writeTrail(folder, QStringLiteral("busy.bsm"), busyTrail())}));
        store.setSelectedRecordID(store.records().front().id);
        alerts->setAlerts({anAlert()});
        startRunning();
        sendAndWait(busyTrail(), 3);
        ASSERT_TRUE(waitUntil([&] { return monitor->records()->size() == 3; }));
    }

    // Opens the screen at the size with its first row selected, so that its detail shows.
    Shown open(Screen screen, QSize size, const char *table, OwnColumns columns = nullptr)
    {
        window->resize(size);
        store.setScreen(screen);
        settlePool();
        // The outline's rows take any width; the list has the columns.
        if (auto *processes = shown<ProcessesView>()) processes->setMode(ProcessesView::Mode::list);
        Shown now{shown<QTableView>(table), shown<MasterDetail>(), columns};
        if (now.table && screen != Screen::events && now.table->model()->rowCount() > 0)
            now.table->selectionModel()->select(now.table->model()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settlePool();
        return now;
    }

    int sidebarWidth() const { return window->content()->sidebar()->width(); }

    QTemporaryDir folder;
};

struct MasterDetailScreen {
    Screen screen;
    const char *table;
    MasterDetail::Widths detail; // the detail column's minimum, ideal and maximum
    OwnColumns columns;
};

// Every screen with a list beside a detail column, with that column's widths.
const MasterDetailScreen screens[] = {
    {Screen::events, "eventsTable", {320, 400, 600}, ownColumns<EventsTableModel>},
    {Screen::findings, "findingsTable", {300, 380, 520}, ownColumns<FindingsTableModel>},
    {Screen::processes, "processTable", {300, 360, 520}, ownColumns<ProcessListModel>},
    {Screen::live, "liveTable", {300, 380, 520}, ownColumns<LiveRecordsModel>},
    {Screen::monitor, "alertTable", {300, 380, 560}, ownColumns<AlertTableModel>},
};

// The Live Monitor's findings pane beside its list: its minimum and ideal width.
constexpr int liveFindingsMinimum = 240;
constexpr int liveFindingsIdeal = 320;

QWidget *liveFindingsPane(const Shown &shown)
{
    return shown.frame->findChild<QWidget *>(QStringLiteral("liveFindingsPane"));
}

// The least window width at which the list's columns and every column around them fit at their
// minimums: the sidebar, the list (with its vertical bar while it shows one), the live findings
// pane and the detail column, with the dividers.
int minimumsWidth(const Shown &shown)
{
    int list = fittedTableWidth(shown.table).minimum;
    if (!shown.table->verticalScrollBar()->isVisible())
        list -= shown.table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, shown.table);
    int width = Sidebar::minimumWidth + 1 + list;
    QSplitter *splitter = shown.frame->splitter();
    for (int i = 1; i < splitter->count(); ++i)
        if (!splitter->widget(i)->isHidden()) width += splitter->widget(i)->minimumWidth() + splitter->handleWidth();
    return width;
}

TEST_F(ShellLayoutTest, AtTheOpeningSizeEveryColumnHasItsIdealWidthAndTheDetailItsOwn)
{
    const QSize opening = MainWindow::openingSize({1920, 1080});
    EXPECT_EQ(opening, QSize(1600, 972));
    for (const MasterDetailScreen &s : screens) {
        SCOPED_TRACE(rawValue(s.screen));
        const Shown shown = open(s.screen, opening, s.table, s.columns);
        ASSERT_TRUE(shown.table && shown.frame && shown.frame->paneShown());
        EXPECT_FALSE(shown.table->horizontalScrollBar()->isVisible());
        EXPECT_EQ(sidebarWidth(), Sidebar::idealWidth) << "nothing scrolls, so the sidebar keeps its width";
        const int pane = shown.frame->pane()->width();
        EXPECT_GE(pane, s.detail.minimum);
        EXPECT_LE(pane, s.detail.ideal);
        // The detail column is below its ideal only where the columns' ideals take the room; at its
        // ideal, every column has its own.
        if (pane < s.detail.ideal) {
            EXPECT_LT(shown.table->viewport()->width(), shown.idealWidth() + (s.detail.ideal - pane));
        } else {
            EXPECT_EQ(shown.belowIdeal(), QStringList());
        }
    }
}

TEST_F(ShellLayoutTest, At1280x800TheColumnsFitBesideTheDetailColumn)
{
    for (const MasterDetailScreen &s : screens) {
        SCOPED_TRACE(rawValue(s.screen));
        const Shown shown = open(s.screen, {1280, 800}, s.table, s.columns);
        ASSERT_TRUE(shown.table && shown.frame && shown.frame->paneShown());
        const int pane = shown.frame->pane()->width();
        EXPECT_GE(pane, s.detail.minimum);
        EXPECT_LE(minimumsWidth(shown), 1280);
        EXPECT_FALSE(shown.table->horizontalScrollBar()->isVisible())
            << "columns " << shown.table->horizontalHeader()->length() << " in " << shown.table->viewport()->width();
        if (s.screen == Screen::live) {
            // The Live Monitor's findings pane and inspector are both at their minimums beside its record table.
            EXPECT_EQ(pane, s.detail.minimum);
            EXPECT_EQ(liveFindingsPane(shown)->width(), liveFindingsMinimum);
        }
        EXPECT_EQ(sidebarWidth(), Sidebar::minimumWidth) << "the window is narrow for every screen";
        // Where a column is below its own ideal width, the detail column is at its minimum.
        if (!shown.belowIdeal().isEmpty()) {
            EXPECT_EQ(pane, s.detail.minimum) << shown.belowIdeal().join(", ").toStdString();
        }
    }
    // The Network screen has no detail column: its columns fit the room the sidebar leaves.
    const Shown network = open(Screen::network, {1280, 800}, "networkTable", ownColumns<NetworkTableModel>);
    ASSERT_TRUE(network.table);
    EXPECT_FALSE(network.table->horizontalScrollBar()->isVisible());
    EXPECT_EQ(network.belowIdeal(), QStringList());
}

// With room for everything, every column has its ideal width and the detail column its own; the
// Live Monitor's findings pane gives way to its inspector all the same.
TEST_F(ShellLayoutTest, WithRoomForEverythingTheSidePaneStillGivesWayToTheDetail)
{
    for (const MasterDetailScreen &s : screens) {
        SCOPED_TRACE(rawValue(s.screen));
        const Shown shown = open(s.screen, {2560, 1000}, s.table, s.columns);
        ASSERT_TRUE(shown.table && shown.frame && shown.frame->paneShown());
        EXPECT_EQ(shown.frame->pane()->width(), s.detail.ideal);
        EXPECT_EQ(shown.belowIdeal(), QStringList());
        if (s.screen == Screen::live) {
            EXPECT_EQ(liveFindingsPane(shown)->width(), liveFindingsMinimum);
        }
    }
    // Without a record the inspector is gone and the findings pane has its ideal width.
    const Shown live = open(Screen::live, {2560, 1000}, "liveTable", ownColumns<LiveRecordsModel>);
    live.table->selectionModel()->clearSelection();
    settlePool();
    ASSERT_FALSE(live.frame->paneShown());
    EXPECT_EQ(liveFindingsPane(live)->width(), liveFindingsIdeal);
}

// The sidebar does not jump from screen to screen: its width follows the window's.
TEST_F(ShellLayoutTest, TheSidebarKeepsItsWidthFromScreenToScreen)
{
    struct Case {
        QSize size;
        int sidebar;
    };
    for (const Case &c : {Case{MainWindow::openingSize({1920, 1080}), Sidebar::idealWidth},
                          Case{{1280, 800}, Sidebar::minimumWidth}, Case{{1100, 720}, Sidebar::minimumWidth}})
        for (Screen screen : allScreens) {
            SCOPED_TRACE(std::to_string(c.size.width()) + " " + rawValue(screen));
            open(screen, c.size, nullptr);
            EXPECT_EQ(sidebarWidth(), c.sidebar);
        }
}

TEST_F(ShellLayoutTest, At1100x720TheDetailColumnIsAtItsMinimumBeforeTheListScrolls)
{
    for (const MasterDetailScreen &s : screens) {
        SCOPED_TRACE(rawValue(s.screen));
        const Shown shown = open(s.screen, {1100, 720}, s.table);
        ASSERT_TRUE(shown.table && shown.frame && shown.frame->paneShown());
        const int pane = shown.frame->pane()->width();
        EXPECT_GE(pane, s.detail.minimum);
        EXPECT_EQ(sidebarWidth(), Sidebar::minimumWidth);
        if (shown.table->horizontalScrollBar()->isVisible()) {
            EXPECT_EQ(pane, s.detail.minimum);
            EXPECT_GT(minimumsWidth(shown), 1100) << "scrolls although the minimums fit";
        }
    }
}

TEST_F(ShellLayoutTest, ADetailColumnTheUserHidesHandsItsWidthToTheColumns)
{
    const Shown shown = open(Screen::events, {1280, 800}, "eventsTable");
    ASSERT_TRUE(shown.frame);
    const int withPane = shown.table->viewport()->width();
    shown.frame->setPaneShown(false);
    settlePool();
    EXPECT_FALSE(shown.frame->paneShown());
    EXPECT_GT(shown.table->viewport()->width(), withPane + 300);
    shown.frame->setPaneShown(true);
    settlePool();
    EXPECT_EQ(shown.table->viewport()->width(), withPane);
}

// A pane that shows only its placeholder gives way to its list even at a width the user dragged
// it to: a window made narrower takes the room from the pane before any column, down to the least
// width of a placeholder.
TEST_F(ShellLayoutTest, APlaceholderPaneDraggedWideStillGivesWayToItsList)
{
    const Shown findings = open(Screen::findings, {1280, 800}, "findingsTable", ownColumns<FindingsTableModel>);
    ASSERT_TRUE(findings.table && findings.frame);
    findings.table->selectionModel()->clear();
    settlePool();
    ASSERT_FALSE(findings.frame->detail()) << "the placeholder shows";
    QWidget *pane = findings.frame->pane();
    dragToWidth(findings.frame->splitter(), pane, 500);
    ASSERT_EQ(pane->width(), 500);
    window->resize(1100, 720);
    settlePool();
    EXPECT_LT(pane->width(), 500);
    EXPECT_TRUE(findings.belowIdeal().isEmpty() || pane->width() == MasterDetail::emptyPaneMinimum)
        << "narrowed: " << findings.belowIdeal().join(", ").toStdString() << " beside a pane " << pane->width()
        << " px wide";
}

// The widths the user drags the sidebar and the panes to are kept in the layout settings and come
// back in the next window at the same size, each pane at its own: the Live Monitor's findings pane
// and its inspector are kept apart.
TEST_F(ShellLayoutTest, DraggedWidthsComeBackInTheNextWindow)
{
    window.reset();
    QSettings layout(folder.filePath(QStringLiteral("layout.ini")), QSettings::IniFormat);
    const QSize size = MainWindow::openingSize({1920, 1080});
    const auto launch = [&] {
        window = std::make_unique<MainWindow>(ViewContext{&store, monitor.get(), alerts.get(), &layout});
        window->resize(size);
        window->show();
    };
    // The live inspector shows while a record of the capture is selected.
    const auto selectFirst = [&](const Shown &shown) {
        shown.table->selectionModel()->select(shown.table->model()->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settlePool();
    };
    const auto liveWithoutSelection = [&] {
        Shown live = open(Screen::live, size, "liveTable");
        live.table->selectionModel()->clearSelection();
        settlePool();
        return live;
    };

    launch();
    open(Screen::setup, size, nullptr);
    dragToWidth(window->content()->splitter(), window->content()->sidebar(), 250);
    ASSERT_EQ(sidebarWidth(), 250);
    Shown events = open(Screen::events, size, "eventsTable");
    EXPECT_EQ(sidebarWidth(), 250) << "a screen with a detail keeps the dragged sidebar";
    dragToWidth(events.frame->splitter(), events.frame->pane(), 418);
    ASSERT_EQ(events.frame->pane()->width(), 418);
    Shown findings = open(Screen::findings, size, "findingsTable");
    dragToWidth(findings.frame->splitter(), findings.frame->pane(), 398);
    ASSERT_EQ(findings.frame->pane()->width(), 398);
    Shown live = liveWithoutSelection();
    ASSERT_FALSE(live.frame->paneShown());
    dragToWidth(live.frame->splitter(), liveFindingsPane(live), 300);
    ASSERT_EQ(liveFindingsPane(live)->width(), 300);
    selectFirst(live);
    ASSERT_TRUE(live.frame->paneShown());
    dragToWidth(live.frame->splitter(), live.frame->pane(), 450);
    ASSERT_EQ(live.frame->pane()->width(), 450);

    window.reset();
    launch();
    for (Screen screen : {Screen::setup, Screen::events, Screen::findings}) {
        open(screen, size, nullptr);
        EXPECT_EQ(sidebarWidth(), 250) << rawValue(screen);
    }
    EXPECT_EQ(open(Screen::events, size, "eventsTable").frame->pane()->width(), 418);
    EXPECT_EQ(open(Screen::findings, size, "findingsTable").frame->pane()->width(), 398);
    live = liveWithoutSelection();
    EXPECT_EQ(liveFindingsPane(live)->width(), 300);
    selectFirst(live);
    EXPECT_EQ(live.frame->pane()->width(), 450);
    EXPECT_EQ(liveFindingsPane(live)->width(), liveFindingsMinimum);
    // A narrower window takes the room from the dragged pane only once the columns are at their
    // minimums.
    events = open(Screen::events, {1100, 720}, "eventsTable");
    EXPECT_FALSE(events.table->horizontalScrollBar()->isVisible() && events.frame->pane()->width() > 320);
}

} // namespace
