/*
 * Tests the monitor screen: pure helpers for row menus, summary text, rows and times, then a
 * MonitorView built over an AuditStore, a LiveMonitor and an AlertCenter. Hooks stand in for the
 * export file dialog and the system settings panes. The fixture points the alert history at a
 * temporary file, builds the view, attaches a QAbstractItemModelTester to its table model, and
 * shows it, since work such as taking selection requests and reading the login item runs on
 * appearing. Selecting one alert acknowledges it, so each test's order of setAlerts, makeView and
 * selection matters. The non-UTF-8 export check runs a disabled test in a child process under the
 * C locale.
 */
#include "Views/Monitor/MonitorView.h"

#include "Services/AlertCenter.h"
#include "Services/AlertHistory.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Store/NativePath.h"
#include "Views/Records/BadgeDelegate.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/TableColumns.h"
#include "Views/Kit/TableTime.h"
#include "Views/Records/UserLabel.h"
#include "Views/Monitor/AlertDetail.h"
#include "Views/Monitor/AlertTableModel.h"
#include "Views/Monitor/MonitorCards.h"
#include "Views/Monitor/MonitorStatusLine.h"
#include "support/FakeAlertPlatform.h"
#include "support/ColumnMinimums.h"
#include "support/NonUtf8Names.h"
#include "support/QtTestSupport.h"
#include "support/SplitterDrag.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <langinfo.h>
#include <sys/stat.h>

namespace {

// eventTime is set 5 seconds before raisedAt, and the key is derived from the rule. Passing
// std::nullopt for technique builds an alert whose export must omit that member.
MonitorAlert makeAlert(const std::string &rule, int64_t severity, bool acknowledged, double raisedAt,
                       std::optional<std::string> technique = "T1110")
{
    MonitorAlert a;
    a.id = Uuid::random();
    a.kind = MonitorAlert::Kind::finding;
    a.key = rule + "|key";
    a.eventTime = raisedAt - 5;
    a.raisedAt = raisedAt;
    a.severityRaw = severity;
    a.rule = rule;
    a.category = "Credential Access";
    a.technique = std::move(technique);
    a.summary = rule + " summary";
    a.explanation = "why " + rule;
    a.user = "orvik";
    a.evidence = {"header, first", "header, second"};
    a.acknowledged = acknowledged;
    return a;
}

// Returns null when no action has that exact text, so the tests below depend on the menu texts
// matching.
QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class MonitorViewTest : public ::testing::Test, public FakeAlertPlatform {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        qputenv("QUILLMARSH_ALERTS_PATH", QFile::encodeName(dir.path() + "/alerts.json"));
        alerts = std::make_unique<AlertCenter>(platform());
    }

    MonitorView &makeView()
    {
        MonitorView::Hooks hooks;
        // exportChosen wins when set. Otherwise an empty exportPath yields an empty URL, standing
        // for a cancelled dialog, and anything else becomes a local-file URL.
        hooks.chooseExportPath = [this](QWidget *) {
            if (!exportChosen.isEmpty()) return exportChosen;
            return exportPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(exportPath);
        };
        hooks.openNotificationSettings = [this] { ++notificationSettingsOpened; };
        hooks.openLoginItems = [this] { ++loginItemsOpened; };
        view = std::make_unique<MonitorView>(ViewContext{&store, &live, alerts.get()}, hooks);
        // The tester checks the model's consistency on every change the test makes through the
        // AlertCenter.
        tester = std::make_unique<QAbstractItemModelTester>(view->tableModel());
        view->show(); // as the shell shows it: the work on appearing runs
        return *view;
    }

    // Four alerts, newest first: two new, two acknowledged.
    std::vector<MonitorAlert> history()
    {
        // raisedAt falls by 100 per alert, so the vector is newest first. Severity 7 is out of
        // range, and the third alert has no technique.
        return {makeAlert("Brute force", 3, false, 1700000400), makeAlert("Root shell", 4, false, 1700000300),
                makeAlert("Clock change", 3, true, 1700000200, std::nullopt), makeAlert("Old", 7, true, 1700000100)};
    }

    std::vector<Uuid> rowIDs() const
    {
        std::vector<Uuid> out;
        for (const MonitorAlert &a : view->tableModel()->rows()) out.push_back(a.id);
        return out;
    }

    // Selects through the selection model rather than a mouse event. Ctrl toggles the whole row
    // into the current selection; otherwise the row replaces it.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = view->tableModel()->index(row, AlertTableModel::ruleColumn);
        const auto flags = modifiers & Qt::ControlModifier
                               ? QItemSelectionModel::Toggle | QItemSelectionModel::Rows
                               : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        view->table()->selectionModel()->select(index, flags);
    }

    QTemporaryDir dir;
    std::unique_ptr<AlertCenter> alerts;
    LiveMonitor live;
    AuditStore store;
    QString exportPath;
    QUrl exportChosen; // taken over exportPath when set: what a native panel gives for any name
    int notificationSettingsOpened = 0;
    int loginItemsOpened = 0;
    std::unique_ptr<MonitorView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST(AlertTablePure, MenuIDsClickedRowSelectionOrEmptySpace)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    struct Case {
        const char *name;
        std::optional<Uuid> clicked;
        std::set<Uuid> selection;
        std::set<Uuid> expected;
    };
    const Case cases[] = {
        {"row inside the selection: the whole selection", a, {a, b}, {a, b}},
        {"row outside the selection: that row alone", c, {a, b}, {c}},
        {"row with nothing selected", a, {}, {a}},
        {"empty space: nothing", std::nullopt, {a, b}, {}},
    };
    for (const Case &x : cases) EXPECT_EQ(alertMenuIDs(x.clicked, x.selection), x.expected) << x.name;
}

TEST(AlertTablePure, CopySummaryLinesInHistoryOrder)
{
    std::vector<MonitorAlert> h = {makeAlert("Newer", 4, false, 2), makeAlert("Older", 3, false, 1),
                                   makeAlert("Odd", 7, false, 0)};
    h[2].kind = MonitorAlert::Kind::monitor;
    // Lines follow history order, not the order of the ids passed. Severity 4 reads Critical and 3
    // reads High, joined by newlines with none trailing.
    EXPECT_EQ(alertSummaryText(h, {h[1].id, h[0].id}), "Critical · Newer · Newer summary\nHigh · Older · Older summary");
    // A monitor-kind alert with raw severity 7 still reads High in the summary, unlike the table's
    // "Monitor" label.
    EXPECT_EQ(alertSummaryText(h, {h[2].id}), "High · Odd · Odd summary");
    EXPECT_EQ(alertSummaryText(h, {}), "");
    EXPECT_EQ(alertSummaryText(h, {Uuid::random()}), "");
    EXPECT_EQ(alertHistoryCounts(5, 0), "5 total · 0 new");
    // Counts use the locale's grouping, so 1234 becomes "1,234".
    EXPECT_EQ(alertHistoryCounts(1234, 12), "1,234 total · 12 new");
}

TEST(AlertTablePure, RowsDetailAndTimes)
{
    const std::vector<MonitorAlert> h = {makeAlert("A", 3, false, 2), makeAlert("B", 3, true, 1)};
    // The flag keeps only unacknowledged alerts, leaving "A".
    EXPECT_EQ(alertRows(h, false).size(), 2u);
    ASSERT_EQ(alertRows(h, true).size(), 1u);
    EXPECT_EQ(alertRows(h, true)[0].rule, "A");
    EXPECT_EQ(detailAlert(h, {h[1].id})->rule, "B"); // the whole history, not the rows
    // detailAlert needs exactly one selected id, present in the history; two, none or an unknown
    // id all give nothing.
    EXPECT_FALSE(detailAlert(h, {h[0].id, h[1].id}));
    EXPECT_FALSE(detailAlert(h, {}));
    EXPECT_FALSE(detailAlert(h, {Uuid::random()}));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 1733638154 is 22154 seconds, 6:09:14, into its UTC day, shown with seconds.
    EXPECT_EQ(alertRaisedText(1733638154), "Dec 8, 6:09:14 AM");
}

TEST_F(MonitorViewTest, HeaderCountsButtonsAndEmptyStates)
{
    MonitorView &v = makeView();
    EXPECT_EQ(v.countsLabel()->text(), "0 total · 0 new");
    EXPECT_FALSE(v.acknowledgeAllButton()->isEnabled());
    EXPECT_FALSE(v.historyMenuButton()->isEnabled());
    EXPECT_EQ(v.tableEmptyState()->title(), "No alerts yet");
    EXPECT_FALSE(v.tableEmptyState()->isHidden());
    EXPECT_FALSE(v.detail());

    std::vector<MonitorAlert> acknowledged = history();
    for (MonitorAlert &a : acknowledged) a.acknowledged = true;
    alerts->setAlerts(acknowledged);
    EXPECT_EQ(v.countsLabel()->text(), "4 total · 0 new");
    EXPECT_FALSE(v.acknowledgeAllButton()->isEnabled());
    EXPECT_TRUE(v.historyMenuButton()->isEnabled());
    EXPECT_TRUE(v.tableEmptyState()->isHidden());
    // With every alert acknowledged, "New only" empties the table and swaps the empty-state title.
    v.newOnlyBox()->setChecked(true);
    EXPECT_EQ(v.tableModel()->rowCount(), 0);
    EXPECT_EQ(v.tableEmptyState()->title(), "No new alerts");
    EXPECT_FALSE(v.tableEmptyState()->isHidden());
    EXPECT_EQ(v.countsLabel()->text(), "4 total · 0 new"); // the total ignores the checkbox
}

TEST_F(MonitorViewTest, UnacknowledgedDotIsSevenPointsCentredInItsColumn)
{
    MonitorView &v = makeView();
    alerts->setAlerts(history());
    QAbstractItemDelegate *delegate = v.table()->itemDelegateForColumn(AlertTableModel::dotColumn);
    ASSERT_TRUE(delegate);
    QStyleOptionViewItem option;
    option.initFrom(v.table()->viewport());
    option.rect = QRect(0, 0, 14, 24);
    const QColor accent = Style::accent();
    // Bounding box of the accent-coloured pixels the cell paints.
    auto dotBox = [&](int row) {
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate->paint(&painter, option, v.tableModel()->index(row, AlertTableModel::dotColumn));
        }
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A summed channel distance under 60 counts antialiased pixels near the accent as
                // part of the dot.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue())
                    < 60)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    const QRect dot = dotBox(0);
    // The dot must be 5 to 8 pixels across, start at least 2 in, and centre within a pixel of 7,
    // the middle of the 14-wide cell.
    EXPECT_GE(dot.width(), 5);
    EXPECT_LE(dot.width(), 8);
    EXPECT_LE(dot.height(), 8);
    EXPECT_GE(dot.left(), 2) << "not cut by the column's edge";
    EXPECT_LE(std::abs(dot.center().x() - 7), 1);
    // Row 2 is acknowledged, so no accent pixels and a null box.
    EXPECT_TRUE(dotBox(2).isNull()) << "acknowledged alerts have no dot";
}

TEST_F(MonitorViewTest, SelectingOneAlertAcknowledgesItAndNewOnlyKeepsItInTheDetail)
{
    alerts->setAlerts(history());
    MonitorView &v = makeView();
    v.newOnlyBox()->setChecked(true);
    ASSERT_EQ(v.tableModel()->rowCount(), 2);
    EXPECT_EQ(v.countsLabel()->text(), "4 total · 2 new");

    const Uuid first = v.tableModel()->idAt(0);
    // Selecting a single row acknowledges it at once. Under "New only" the row then leaves the
    // model, yet the selection is held by id, so the detail still shows it.
    clickRow(0);
    EXPECT_EQ(v.selection(), std::set<Uuid>{first});
    EXPECT_TRUE(alerts->alerts()[0].acknowledged);
    EXPECT_EQ(v.countsLabel()->text(), "4 total · 1 new");
    // The row leaves the table, the id stays selected and the detail keeps showing it.
    EXPECT_EQ(v.tableModel()->rowCount(), 1);
    EXPECT_EQ(v.selection(), std::set<Uuid>{first});
    ASSERT_TRUE(v.detail());
    EXPECT_EQ(v.detail()->alert().id, first);
    EXPECT_TRUE(v.deleteSelectedAction()->isEnabled());
}

TEST_F(MonitorViewTest, SeveralSelectedAcknowledgeNoneAndDeleteSelectedTakesThemAll)
{
    alerts->setAlerts(history());
    MonitorView &v = makeView();
    EXPECT_FALSE(v.deleteSelectedAction()->isEnabled());
    const std::vector<Uuid> ids = rowIDs();
    // With two ids selected neither is acknowledged, and the detail is hidden.
    v.select({ids[0], ids[1]});
    EXPECT_EQ(alerts->unacknowledgedCount(), 2);
    EXPECT_FALSE(v.detail());
    EXPECT_TRUE(v.deleteSelectedAction()->isEnabled());
    // Deleting removes both selected alerts and clears the selection, leaving the other two in
    // order.
    v.deleteSelectedAction()->trigger();
    EXPECT_TRUE(v.selection().empty());
    EXPECT_EQ(rowIDs(), (std::vector<Uuid>{ids[2], ids[3]}));
    EXPECT_FALSE(v.deleteSelectedAction()->isEnabled());

    v.clearHistoryAction()->trigger();
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(v.countsLabel()->text(), "0 total · 0 new");
    EXPECT_FALSE(v.historyMenuButton()->isEnabled());
}

TEST_F(MonitorViewTest, RowMenuActsOnTheClickedRowOrTheSelection)
{
    alerts->setAlerts(history());
    MonitorView &v = makeView();
    const std::vector<Uuid> ids = rowIDs();
    // Both selected alerts are already acknowledged, so the menu checks below cannot be confused
    // by acknowledging on selection.
    v.select({ids[2], ids[3]}); // two acknowledged alerts

    // A row outside the selection: that row alone; the selection stays.
    QMenu *menu = v.rowMenu(ids[0]);
    QStringList texts;
    for (QAction *a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"Acknowledge", "Copy Summary", "-", "Delete"}));
    action(menu, "Copy Summary")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "High · Brute force · Brute force summary");
    // Only the clicked row is acknowledged; the second new alert stays new.
    action(menu, "Acknowledge")->trigger();
    EXPECT_TRUE(alerts->alerts()[0].acknowledged);
    EXPECT_FALSE(alerts->alerts()[1].acknowledged);
    // Delete removes the clicked row alone, four down to three, and the selection is untouched.
    action(menu, "Delete")->trigger();
    EXPECT_EQ(alerts->alerts().size(), 3u);
    EXPECT_EQ(v.selection(), (std::set<Uuid>{ids[2], ids[3]}));

    // A row inside the selection: the whole selection, in history order.
    menu = v.rowMenu(ids[3]);
    action(menu, "Copy Summary")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "High · Clock change · Clock change summary\nHigh · Old · Old summary");
    // This time the selection itself is deleted, so two go and the selection empties.
    action(menu, "Delete")->trigger();
    EXPECT_TRUE(v.selection().empty());
    EXPECT_EQ(alerts->alerts().size(), 1u);

    // Empty space: nothing.
    menu = v.rowMenu(std::nullopt);
    // The empty-space menu still offers the actions, but they act on no ids: copying puts an empty
    // string on the clipboard and nothing is deleted.
    action(menu, "Copy Summary")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    action(menu, "Delete")->trigger();
    EXPECT_EQ(alerts->alerts().size(), 1u);
}

TEST_F(MonitorViewTest, SelectionRequestsAreTakenOnAppearAndWhileShown)
{
    std::vector<MonitorAlert> h = history();
    alerts->setAlerts(h);
    // The request is made before the view exists. Showing takes it: the id is selected, the
    // request is cleared, and the alert is acknowledged.
    alerts->setSelectedAlertID(h[1].id);
    MonitorView &v = makeView();
    EXPECT_EQ(v.selection(), std::set<Uuid>{h[1].id});
    EXPECT_FALSE(alerts->selectedAlertID());
    EXPECT_TRUE(alerts->alerts()[1].acknowledged);
    ASSERT_TRUE(v.detail());
    EXPECT_EQ(v.detail()->alert().rule, "Root shell");

    // While shown the request is taken at once, and the table's own selection model reflects it as
    // one row.
    alerts->setSelectedAlertID(h[0].id);
    EXPECT_EQ(v.selection(), std::set<Uuid>{h[0].id});
    EXPECT_FALSE(alerts->selectedAlertID());
    EXPECT_EQ(v.table()->selectionModel()->selectedRows().size(), 1);

    // An id that is not in the history: selected, nothing acknowledged, no detail.
    const Uuid stranger = Uuid::random();
    // An id absent from the history is still kept as the selection, and Delete stays enabled for
    // it.
    alerts->setSelectedAlertID(stranger);
    EXPECT_EQ(v.selection(), std::set<Uuid>{stranger});
    EXPECT_FALSE(v.detail());
    EXPECT_TRUE(v.deleteSelectedAction()->isEnabled());

    // A request the view did not hear of (its signal blocked here) is taken when it is shown again,
    // as when the window comes back from the tray.
    v.hide();
    QSignalBlocker quiet(alerts.get());
    alerts->setSelectedAlertID(h[2].id);
    quiet.unblock();
    v.show();
    EXPECT_EQ(v.selection(), std::set<Uuid>{h[2].id});
    EXPECT_FALSE(alerts->selectedAlertID());
}

// A notification clicked while the screen is shown: the shell has made the first row current, and
// the requested alert lies far below it. The keyboard goes on from that alert, which is in sight.
TEST_F(MonitorViewTest, ARequestedAlertBecomesTheCurrentRowInSight)
{
    std::vector<MonitorAlert> h;
    // 200 acknowledged alerts, raisedAt falling by one second each, so the table order is the
    // vector order and selecting one changes no rows.
    for (int i = 0; i < 200; ++i) h.push_back(makeAlert("Alert " + std::to_string(i), 3, true, 1700000000 - i));
    alerts->setAlerts(h);
    MonitorView &v = makeView();
    v.resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    QTableView *table = v.table();
    keepCurrentRow(table); // what the shell does at each switch
    table->setFocus();
    ASSERT_EQ(table->currentIndex().row(), 0);

    const int requested = v.tableModel()->rowOf(h[150].id);
    alerts->setSelectedAlertID(h[150].id);
    // The requested row must become the current index and be scrolled into the viewport, not
    // merely selected.
    EXPECT_EQ(table->currentIndex().row(), requested);
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->currentIndex())));

    // Down therefore moves from the requested row to the next one, not from row 0.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(v.selection(), std::set<Uuid>{v.tableModel()->idAt(requested + 1)});
}

TEST_F(MonitorViewTest, ExportWritesTheWholeHistorySortedAndReportsFailures)
{
    std::vector<MonitorAlert> h = history();
    // A summary with slashes, to check how the encoder writes them.
    h[0].summary = "path /etc/hosts";
    alerts->setAlerts(h);
    MonitorView &v = makeView();
    // "New only" and a one-row selection are set only to show that the export ignores both.
    v.newOnlyBox()->setChecked(true);
    v.select({h[1].id});

    exportPath.clear(); // cancelled
    v.exportAction()->trigger();
    // A cancelled dialog must not create the file.
    EXPECT_FALSE(QFile::exists(dir.path() + "/out.json"));

    exportPath = dir.path() + "/out.json";
    // A file with other content already sits at the path. The parse below would fail if any of its
    // bytes survived the export.
    QFile old(exportPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous export");
    old.close();
    v.exportAction()->trigger();
    QFile file(exportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const nlohmann::json json = nlohmann::json::parse(bytes.toStdString());
    ASSERT_EQ(json.size(), 4u); // neither "New only" nor the selection narrows it
    EXPECT_EQ(json[0]["rule"], "Brute force");
    EXPECT_EQ(json[0]["id"], h[0].id.text());
    // 1700000400 is 22:20:00 of its UTC day, written as an ISO-8601 UTC string.
    EXPECT_EQ(json[0]["raisedAt"], "2023-11-14T22:20:00Z");
    EXPECT_EQ(json[0]["kind"], "finding");
    EXPECT_EQ(json[0]["severityRaw"], 3);
    EXPECT_EQ(json[0]["evidence"].size(), 2u);
    // A technique of nullopt is omitted, not written as null.
    EXPECT_FALSE(json[2].contains("technique"));
    // The out-of-range raw severity is exported as it stands.
    EXPECT_EQ(json[3]["severityRaw"], 7);
    EXPECT_TRUE(bytes.contains("\"path \\/etc\\/hosts\"")); // the encoder's escaped slashes
    // Members in name order.
    const QByteArray first = bytes.left(bytes.indexOf('}'));
    QList<int> positions;
    for (const char *key :
         {"\"acknowledged\"", "\"category\"", "\"eventTime\"", "\"evidence\"", "\"explanation\"", "\"id\"", "\"key\"",
          "\"kind\"", "\"raisedAt\"", "\"rule\"", "\"severityRaw\"", "\"summary\"", "\"technique\"", "\"user\""})
        positions << first.indexOf(key);
    EXPECT_FALSE(positions.contains(-1));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    // A folder that does not exist: the alert tells why, and the history is untouched.
    exportPath = dir.path() + "/missing/out.json";
    v.exportAction()->trigger();
    // The error alert carries the system's error text, and the history is left as it was.
    EXPECT_TRUE(v.exportErrorAlert()->isVisible());
    EXPECT_TRUE(v.exportErrorAlert()->text().contains("No such file or directory"));
    EXPECT_EQ(alerts->alerts().size(), 4u);
    // Closes the error box so it does not outlive the test.
    v.exportErrorAlert()->done(0);
}

// An export written to the chosen path's text would go to another file, or fail.
class MonitorViewUnderANonUtf8Locale : public MonitorViewTest {};

// Creates the folder under the chosen raw bytes and snapshots the base folder. It then runs the
// disabled child test in its own process and checks the bytes it left: one file named
// chosenName.json and nothing new beside it.
TEST_F(MonitorViewUnderANonUtf8Locale, TheHistoryExportIsWrittenUnderTheChosenBytes)
{
    using NonUtf8Names::chosenFolder, NonUtf8Names::chosenName;
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray folder = base + "/" + chosenFolder;
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const NonUtf8Names::RemovedFolder removed{folder};
    const QList<QByteArray> before = NonUtf8Names::entries(base);
    ASSERT_NO_FATAL_FAILURE(NonUtf8Names::runChild("MonitorViewUnderANonUtf8Locale.DISABLED_ChildExports", dir.path()));

    EXPECT_EQ(NonUtf8Names::entries(folder), QList<QByteArray>{chosenName + ".json"})
        << "the export under the chosen bytes, and no temporary file beside it";
    EXPECT_EQ(NonUtf8Names::entries(base), before) << "nothing under another name";
    const nlohmann::json json = nlohmann::json::parse(
        NonUtf8Names::contents(folder + "/" + chosenName + ".json").toStdString(), nullptr, false);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 4u) << "the whole history";
    EXPECT_EQ(json[0]["rule"], "Brute force");
}

// The child's part, run only by the test above, under the C locale.
TEST_F(MonitorViewUnderANonUtf8Locale, DISABLED_ChildExports)
{
    const QByteArray base = qgetenv("QUILLMARSH_EXPORT_FOLDER");
    // Without the folder in the environment the test skips, so it acts only when launched with the
    // variable set.
    if (base.isEmpty()) GTEST_SKIP() << "run by TheHistoryExportIsWrittenUnderTheChosenBytes";
    // Under a UTF-8 codeset the check would prove nothing, so the child asserts it is not running
    // under one.
    ASSERT_STRNE(::nl_langinfo(CODESET), "UTF-8");
    alerts->setAlerts(history());
    MonitorView &v = makeView();
    // The URL is built from raw bytes and set as exportChosen, which the export hook prefers over
    // exportPath.
    exportChosen = NativePath::toUrl(base + "/" + NonUtf8Names::chosenFolder + "/" + NonUtf8Names::chosenName + ".json");
    v.exportAction()->trigger();
    EXPECT_FALSE(v.exportErrorAlert()->isVisible()) << v.exportErrorAlert()->text().toStdString();
}

TEST_F(MonitorViewTest, LastErrorAlertClearsTheErrorWhenClosed)
{
    MonitorView &v = makeView();
    // Setting a last error shows a modal box, and pressing OK on it clears the error in the
    // AlertCenter.
    alerts->setLastError(QString("Couldn't save alert history: disk full"));
    ASSERT_TRUE(v.errorAlert()->isVisible());
    EXPECT_EQ(v.errorAlert()->windowTitle(), "Quillmarsh");
    EXPECT_EQ(v.errorAlert()->text(), "Couldn't save alert history: disk full");
    v.errorAlert()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(alerts->lastError().isEmpty());
}

TEST_F(MonitorViewTest, AlertingCardTogglesAndPermissionRow)
{
    MonitorView &v = makeView();
    AlertingCard *card = v.alertingCard();
    EXPECT_TRUE(card->highButton()->isChecked());
    card->criticalButton()->click();
    EXPECT_EQ(alerts->minimumSeverity(), Severity::critical);
    // A minimum stored elsewhere, such as medium, leaves both choices unchecked instead of forcing
    // one.
    alerts->setMinimumSeverity(Severity::medium); // stored by other means: neither choice
    EXPECT_FALSE(card->highButton()->isChecked());
    EXPECT_FALSE(card->criticalButton()->isChecked());
    card->highButton()->click();
    EXPECT_EQ(alerts->minimumSeverity(), Severity::high);

    alerts->setPlaySound(false);
    // Turning notifications off disables the sound box but keeps its unchecked value, and turning
    // them back on leaves it unchecked.
    card->notificationsBox()->setChecked(false);
    EXPECT_FALSE(alerts->notificationsEnabled());
    EXPECT_FALSE(card->soundBox()->isEnabled());
    EXPECT_FALSE(card->soundBox()->isChecked()); // keeps its value while disabled
    card->notificationsBox()->setChecked(true);
    EXPECT_TRUE(card->soundBox()->isEnabled());
    EXPECT_FALSE(card->soundBox()->isChecked());

    struct Case {
        NotificationAuthorization status;
        QString text;
        QString button; // "" = none
    };
    // Authorized, provisional and ephemeral share one text with no button. Denied offers "Open
    // Settings", and notDetermined offers "Allow…".
    const Case cases[] = {
        {NotificationAuthorization::authorized, "Notifications allowed", ""},
        {NotificationAuthorization::provisional, "Notifications allowed", ""},
        {NotificationAuthorization::ephemeral, "Notifications allowed", ""},
        {NotificationAuthorization::denied, "Notifications are turned off for Quillmarsh", "Open Settings"},
        {NotificationAuthorization::notDetermined, "Permission not requested yet", "Allow…"},
    };
    for (const Case &c : cases) {
        alerts->setNotificationStatus(c.status);
        EXPECT_EQ(card->permissionLabel()->text(), c.text);
        EXPECT_EQ(card->permissionButton()->isHidden(), c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(card->permissionButton()->text(), c.button);
        }
    }
    alerts->setNotificationStatus(NotificationAuthorization::denied);
    // The same button acts by status: when denied it calls the settings hook, and when not
    // determined it asks the fake center for authorization.
    card->permissionButton()->click();
    EXPECT_EQ(notificationSettingsOpened, 1);
    alerts->setNotificationStatus(NotificationAuthorization::notDetermined);
    const int before = notifications.authorizationRequests;
    card->permissionButton()->click();
    EXPECT_EQ(notifications.authorizationRequests, before + 1);
}

TEST_F(MonitorViewTest, SendTestAlertAddsAMonitorAlertAtTheTop)
{
    alerts->setAlerts(history());
    MonitorView &v = makeView();
    alerts->setNotificationsEnabled(false);
    // The test alert is added and posted to the fake center even with notifications disabled.
    v.alertingCard()->testButton()->click();
    ASSERT_EQ(v.tableModel()->rowCount(), 5);
    const MonitorAlert &top = v.tableModel()->rows()[0];
    EXPECT_EQ(top.rule, "Test alert");
    EXPECT_EQ(top.kind, MonitorAlert::Kind::monitor);
    EXPECT_FALSE(top.acknowledged);
    // A monitor-kind row shows "Monitor" in the severity column and still gets the unacknowledged
    // dot, so there are now 3 new.
    EXPECT_EQ(v.tableModel()->index(0, AlertTableModel::severityColumn).data().toString(), "Monitor");
    EXPECT_FALSE(v.tableModel()->index(0, AlertTableModel::dotColumn).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(notifications.added.size(), 1u); // posted although notifications are off
    EXPECT_EQ(v.countsLabel()->text(), "5 total · 3 new");
}

TEST_F(MonitorViewTest, BackgroundCardEnablementAndLoginItem)
{
    MonitorView &v = makeView();
    BackgroundCard *card = v.backgroundCard();
    struct Case {
        bool menuBar, background;
        bool backgroundEnabled, openWindowEnabled;
    };
    // The background box is enabled only with the menu-bar icon on, and "open window" only when
    // both are on. Autostart and login stay enabled in every case.
    const Case cases[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, false},
        {false, false, false, false},
    };
    for (const Case &c : cases) {
        card->menuBarBox()->setChecked(c.menuBar);
        card->backgroundBox()->setChecked(c.background);
        EXPECT_EQ(alerts->showMenuBarIcon(), c.menuBar);
        EXPECT_EQ(card->backgroundBox()->isEnabled(), c.backgroundEnabled);
        EXPECT_EQ(card->openWindowBox()->isEnabled(), c.openWindowEnabled);
        EXPECT_TRUE(card->autostartBox()->isEnabled());
        EXPECT_TRUE(card->loginBox()->isEnabled());
    }
    card->autostartBox()->setChecked(true);
    EXPECT_TRUE(alerts->startCaptureAtLaunch());
    card->menuBarBox()->setChecked(true);
    card->backgroundBox()->setChecked(true);
    card->openWindowBox()->setChecked(false);
    EXPECT_FALSE(alerts->openWindowAtLaunch());

    struct Login {
        LoginItemStatus status;
        bool on, hint;
    };
    // Enabled and requiresApproval both check the login box, but only requiresApproval shows the
    // approval hint.
    for (const Login &l :
         {Login{LoginItemStatus::notRegistered, false, false}, Login{LoginItemStatus::enabled, true, false},
          Login{LoginItemStatus::requiresApproval, true, true}, Login{LoginItemStatus::notFound, false, false}}) {
        alerts->setLoginItemStatus(l.status);
        EXPECT_EQ(card->loginBox()->isChecked(), l.on);
        EXPECT_EQ(!card->approvalHint()->isHidden(), l.hint);
    }
    alerts->setLoginItemStatus(LoginItemStatus::requiresApproval);
    card->approvalButton()->click();
    EXPECT_EQ(loginItemsOpened, 1);

    // The toggle ends where the system's status puts it.
    loginItem.current = LoginItemStatus::notRegistered;
    alerts->setLoginItemStatus(LoginItemStatus::notRegistered);
    card->loginBox()->setChecked(true);
    EXPECT_EQ(alerts->loginItemStatus(), loginItem.current);
    EXPECT_EQ(card->loginBox()->isChecked(), alerts->launchAtLogin());
}

TEST_F(MonitorViewTest, AppearingReadsTheLoginItemAndThePermission)
{
    // The stored status is stale compared with the fake. Appearing reads the login item
    // synchronously, while the permission arrives later, hence waitUntil.
    loginItem.current = LoginItemStatus::enabled;
    alerts->setLoginItemStatus(LoginItemStatus::notRegistered);
    notifications.authorization = NotificationAuthorization::denied;
    MonitorView &v = makeView();
    EXPECT_EQ(alerts->loginItemStatus(), LoginItemStatus::enabled);
    EXPECT_TRUE(v.backgroundCard()->loginBox()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return alerts->notificationStatus() == NotificationAuthorization::denied; }));
    EXPECT_EQ(v.alertingCard()->permissionLabel()->text(), "Notifications are turned off for Quillmarsh");

    // Shown again with the screen still current (the window back from the tray): read again.
    loginItem.current = LoginItemStatus::notRegistered;
    notifications.authorization = NotificationAuthorization::authorized;
    v.hide();
    // Hiding reads nothing, and the stale value stays until the view is shown again.
    EXPECT_EQ(alerts->loginItemStatus(), LoginItemStatus::enabled);
    v.show();
    EXPECT_EQ(alerts->loginItemStatus(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(waitUntil([&] { return alerts->notificationStatus() == NotificationAuthorization::authorized; }));
}

TEST_F(MonitorViewTest, StatusCardTextsAndFootnote)
{
    MonitorView &v = makeView();
    EXPECT_EQ(v.statusHeadline()->text(), "Background monitoring is off");
    EXPECT_EQ(v.statusSymbol()->property("symbol").toString(), "shield.slash");
    EXPECT_EQ(v.captureButton()->text(), "Start Monitoring");
    EXPECT_TRUE(v.captureButton()->isEnabled());
    EXPECT_TRUE(v.runningLine()->isHidden());
    EXPECT_EQ(v.statusLine()->text(), "Not monitoring");
    // The record limit is formatted with grouping: 20000 becomes "20,000".
    EXPECT_TRUE(monitorFootnote(20000).endsWith("over the most recent 20,000 records."));
    EXPECT_TRUE(monitorFootnote(20000).startsWith("Monitoring reads /dev/auditpipe through a short-lived root helper"));
    // Classes are sorted alphabetically and the rate is shown to one decimal, 12.44 becoming 12.4.
    // Empty input keeps the double space after "Classes:".
    EXPECT_EQ(monitorRunningLine({"lo", "aa", "ad", "ex", "pc", "fc", "fd", "fm", "nt"}, 12.44, 3),
              "Classes: aa, ad, ex, fc, fd, fm, lo, nt, pc · 12.4 records/s · 3 findings in the rolling buffer");
    EXPECT_EQ(monitorRunningLine({}, 0, 0), "Classes:  · 0.0 records/s · 0 findings in the rolling buffer");

    live.setState(LiveMonitor::Starting{});
    // On this screen Starting reads "Stop", disabled, and the headline stays "off" until Running.
    EXPECT_EQ(v.captureButton()->text(), "Stop");
    EXPECT_FALSE(v.captureButton()->isEnabled());
    EXPECT_EQ(v.statusHeadline()->text(), "Background monitoring is off");
    live.setState(LiveMonitor::Running{});
    EXPECT_EQ(v.statusHeadline()->text(), "Monitoring audit events");
    EXPECT_EQ(v.statusSymbol()->property("symbol").toString(), "checkmark.shield.fill");
    EXPECT_FALSE(v.runningLine()->isHidden());
    EXPECT_TRUE(v.runningLine()->text().startsWith("Classes: aa, ad, ex, fc, fd, fm, lo, nt, pc · "));
    EXPECT_TRUE(v.captureButton()->isEnabled());
    v.captureButton()->click(); // an orderly stop
    EXPECT_TRUE(std::holds_alternative<LiveMonitor::Idle>(live.state()));
    live.setState(LiveMonitor::Failed{"Not authorized"});
    EXPECT_EQ(v.captureButton()->text(), "Start Monitoring");
    EXPECT_EQ(v.statusLine()->text(), "Not authorized");
}

TEST_F(MonitorViewTest, AlertTableColumnsKeepTheirMinimums)
{
    alerts->setAlerts({makeAlert("Brute force", 3, false, 1700000000)});
    MonitorView &v = makeView();
    QTableView *table = v.table();
    // Raised and User are widened where our font needs more for their widest values.
    const int raised = std::max(120, cellWidth(table->font(), alertRaisedText(widestTableTime())));
    const int user = std::max(60, cellWidth(table->font(), widestSampleUser()));
    std::vector<int> squeezed = squeezedColumns(table);
    // Severity holds the widest badge (and the monitor's own label) whole.
    EXPECT_GE(squeezed[1], std::max(80, BadgeDelegate::widestSeverityCell()));
    // Severity depends on the widest badge in this font, so it is checked for its floor, then set
    // to 80 before the whole-row comparison.
    squeezed[1] = 80;
    EXPECT_EQ(squeezed, (std::vector<int>{14, 80, raised, 135, 60, user, 120}));
    EXPECT_FALSE(table->model()->index(0, AlertTableModel::raisedColumn).data(Qt::FontRole).isValid())
        << "Raised is drawn in the application font";
}

// A new alert's rule is semibold: "Background monitoring stopped" is wider than the column's ideal
// width, and with room to spare beside an empty summary the column takes what it needs to show it
// whole, and gives it back once the alert is acknowledged.
TEST_F(MonitorViewTest, ARuleIsWholeWhereTheTableHasRoomForIt)
{
    MonitorAlert stopped = makeAlert("Background monitoring stopped", 3, false, 1700000000);
    // An unacknowledged monitor alert with an empty summary: its rule is semibold, and the summary
    // column has room to give.
    stopped.kind = MonitorAlert::Kind::monitor;
    stopped.summary.clear();
    alerts->setAlerts({stopped, makeAlert("Old", 3, true, 1600000000)});
    MonitorView &v = makeView();
    v.resize(1400, 900);
    QCoreApplication::processEvents();
    QTableView *table = v.table();
    const QHeaderView *header = table->horizontalHeader();
    const int whole = cellWidth(Style::semibold(table->font()), QStringLiteral("Background monitoring stopped"));
    // Unless the semibold text is wider than 200, the column's ideal, the checks below could pass
    // without any widening.
    ASSERT_GT(whole, 200) << "wider than the column's ideal, or this shows nothing";
    EXPECT_GE(header->sectionSize(AlertTableModel::ruleColumn), whole);
    EXPECT_GE(header->sectionSize(AlertTableModel::summaryColumn), 120);

    // Without the room, it is cut after its last word that fits.
    v.resize(900, 700);
    QCoreApplication::processEvents();
    ASSERT_LT(header->sectionSize(AlertTableModel::ruleColumn), whole);
    const QModelIndex rule = table->model()->index(0, AlertTableModel::ruleColumn);
    QStyleOptionViewItem cell;
    cell.initFrom(table);
    cell.rect = table->visualRect(rule);
    cell.widget = table;
    // The rule column's delegate is a WordEndElideDelegate. At 900 wide it must cut at a word end,
    // giving either "… monitoring…" or "Background…".
    const auto *delegate = dynamic_cast<WordEndElideDelegate *>(table->itemDelegateForIndex(rule));
    ASSERT_NE(delegate, nullptr);
    const QString shown = delegate->shownText(cell, rule);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" monitoring\u2026")) || shown == QStringLiteral("Background\u2026"))
        << shown.toStdString();

    v.resize(1400, 900);
    // Once acknowledged the rule is regular weight, so the column shrinks to that width or 200,
    // whichever is larger.
    alerts->acknowledgeAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(AlertTableModel::ruleColumn),
              std::max(200, cellWidth(table->font(), QStringLiteral("Background monitoring stopped"))))
        << "regular once acknowledged: what it needs then, or the ideal";
}

// The settings show whole, without a scroll bar, wherever the screen has room for them beside the
// history's least: at the opening size and at the least, and narrower, where their texts wrap to
// more lines. Where it has not, the history keeps its least and the settings scroll. A height the
// divider is dragged to stands when the window is resized.
TEST_F(MonitorViewTest, TheSettingsShowWholeWhereThereIsRoomAndADraggedHeightStands)
{
    MonitorView &v = makeView();
    auto *settings = v.findChild<QScrollArea *>(QStringLiteral("monitorSettings"));
    ASSERT_NE(settings, nullptr);
    auto *regions = qobject_cast<QSplitter *>(settings->parentWidget());
    ASSERT_NE(regions, nullptr);
    const QScrollBar *bar = settings->verticalScrollBar();
    // The history is the splitter's second region, and its height is checked against a floor of
    // 200.
    const auto history = [&] { return regions->widget(1)->height(); };
    // At each size, including narrow ones where the settings' texts wrap, the layout must settle
    // with no scroll bar. The viewport must be at least as tall as the content's minimum size
    // hint, and the history keep 200.
    for (const QSize size : {QSize(1080, 743), QSize(900, 663), QSize(820, 760)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        v.resize(size);
        ASSERT_TRUE(waitUntil([&] { return regions->height() > 0 && !bar->isVisibleTo(settings); }));
        EXPECT_GE(settings->viewport()->height(), settings->widget()->minimumSizeHint().height());
        EXPECT_GE(history(), 200);
    }

    // At 520 tall there is no room for both: the settings scroll, the history keeps its 200, and
    // the settings keep at least 300.
    v.resize(1080, 520);
    ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(settings); }));
    EXPECT_GE(history(), 200);
    EXPECT_GE(settings->height(), 300);

    v.resize(1080, 900);
    ASSERT_TRUE(waitUntil([&] { return !bar->isVisibleTo(settings); }));
    // The divider is dragged down by 40 pixels. The resulting settings height must hold through
    // the width changes below.
    dragHandle(regions, 1, 40);
    const int dragged = regions->sizes().value(0);
    for (const QSize size : {QSize(900, 900), QSize(1300, 900)}) {
        v.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(regions->sizes().value(0), dragged);
    }
}

TEST(MonitorStatusLineText, PerState)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        LiveMonitor::State state;
        std::optional<double> startedAt;
        int64_t total;
        QString text;
    };
    // startedAt shows only in Running: 1699954860 is 9:41:00 into its UTC day. The count is
    // grouped but not pluralised ("1 records"), and Failed shows its own message alone.
    const Case cases[] = {
        {LiveMonitor::Idle{}, std::nullopt, 5, "Not monitoring"},
        {LiveMonitor::Starting{}, std::nullopt, 0, "Waiting for administrator authorisation…"},
        {LiveMonitor::Running{}, 1699954860 /* 9:41:00 UTC */, 1204, "Monitoring since 9:41 AM · 1,204 records"},
        {LiveMonitor::Running{}, std::nullopt, 0, "Monitoring · 0 records"},
        {LiveMonitor::Running{}, std::nullopt, 1, "Monitoring · 1 records"},
        {LiveMonitor::Failed{"cannot open /dev/auditpipe"}, 1700000000, 3, "cannot open /dev/auditpipe"},
    };
    for (const Case &c : cases) EXPECT_EQ(monitorStatusText(c.state, c.startedAt, c.total), c.text);
    EXPECT_EQ(monitorStatusColor(LiveMonitor::Running{}), Style::green());
}

} // namespace
