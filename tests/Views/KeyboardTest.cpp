// The window from the keyboard, with real key and mouse events: Tab leaves every list for the next
// control while the arrows move within it; after a launch, a screen switch or a drill-down the
// focus is on the screen's main list, with a current row that shows, never on the toolbar or on a
// list out of sight; Ctrl+F reaches the search field and Escape there clears it; Space presses
// what Return presses; Delete removes a trail file; the Overview's rows and tiles are reached with
// Tab in reading order; and every Tab stop of every screen shows a ring where it is once the
// keyboard moved there, and none after a click.
#include "Views/MainWindow.h"

#include "Engine/BSM/Uuid.h"
#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Views/ContentView.h"
#include "Views/Events/EventsTableModel.h"
#include "Views/Events/EventsView.h"
#include "Views/MainToolbar.h"
#include "Views/Overview/ActivityTimeline.h"
#include "Views/Overview/DashboardTexts.h"
#include "Views/Overview/OverviewCards.h"
#include "Views/Reference/ReferenceModels.h"
#include "Views/Reference/ReferenceView.h"
#include "Views/ScreenTable.h"
#include "Views/ScreenWidget.h"
#include "Views/Sidebar.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/RecordInspector.h"
#include "Views/Kit/StatTile.h"
#include "support/DarkPalette.h"
#include "support/FakeAlertPlatform.h"
#include "support/FocusRingProbe.h"
#include "support/KeyedWindow.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSemaphore>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

MonitorAlert anAlert(double raisedAt)
{
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.key = "clock|key";
    alert.eventTime = alert.raisedAt = raisedAt;
    alert.severityRaw = 2;
    alert.rule = "System clock changed";
    alert.summary = "settimeofday() by curl";
    alert.evidence = {"header, first"};
    return alert;
}

// What a ring around the widget (a list: around its current row) lacks; empty when it shows.
std::string missingRing(QWidget *widget)
{
    return FocusRingProbe::missingRing(FocusRingProbe::around(widget));
}

std::string describe(const QWidget *widget)
{
    if (!widget) return "nothing";
    const std::string name = widget->metaObject()->className();
    for (const QWidget *up = widget; up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) return name + " in " + up->objectName().toStdString();
    return name;
}

class KeyboardTest : public KeyedWindow {
protected:
    void SetUp() override
    {
        KeyedWindow::SetUp({{QStringLiteral("incident.bsm"), ShellFixture::incidentTrail()},
                            {QStringLiteral("connections.bsm"), ShellFixture::connectionsTrail()}});
    }

    EventsView *eventsView() const { return qobject_cast<EventsView *>(screen()); }
    // Presses Tab on the focused widget until the focus satisfies the condition (at most `limit` times).
    bool tabTo(const std::function<bool(QWidget *)> &condition, int limit = 60)
    {
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(focus() ? focus() : window.get(), Qt::Key_Tab);
            if (condition(focus())) return true;
        }
        return false;
    }
    template <typename Widget>
    Widget *shownChild(const char *name) const
    {
        for (Widget *widget : window->findChildren<Widget *>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(window.get())) return widget;
        return nullptr;
    }
};

// Inside a list the arrows move the current row; Tab leaves the list for the next control and
// Shift+Tab comes back to it. Every screen of the screen table is a case: one added without one
// fails here.
TEST_F(KeyboardTest, TabLeavesEveryListAndTheArrowsMoveWithinIt)
{
    alerts->setAlerts({anAlert(1700000001), anAlert(1700000002)});
    // The list each screen starts on; none where it has none, or shows none until a capture ran.
    const std::map<Screen, const char *> lists = {
        {Screen::dashboard, nullptr},        {Screen::events, "eventsTable"},   {Screen::processes, "processTree"},
        {Screen::findings, "findingsTable"}, {Screen::network, "networkTable"}, {Screen::live, nullptr},
        {Screen::monitor, "alertTable"},     {Screen::sources, "sourcesTable"}, {Screen::setup, nullptr},
        {Screen::reference, "classTable"},
    };
    for (const ScreenEntry &entry : screenEntries()) {
        SCOPED_TRACE(rawValue(entry.screen));
        const auto listed = lists.find(entry.screen);
        ASSERT_NE(listed, lists.end()) << "a screen without a case";
        if (!listed->second) continue;
        choose(entry.screen);
        auto *list = shownChild<QAbstractItemView>(listed->second);
        ASSERT_TRUE(list);
        ASSERT_EQ(focus(), list) << describe(focus());
        ASSERT_GE(list->model()->rowCount(), 2);
        list->setCurrentIndex(list->model()->index(0, 0));
        const QModelIndex first = list->currentIndex();
        QTest::keyClick(list, Qt::Key_Down);
        const QModelIndex moved = list->currentIndex();
        EXPECT_TRUE(moved.isValid() && moved != first) << "Down moves to another row";
        EXPECT_EQ(focus(), list);
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_NE(focus(), list) << "Tab stays in the list";
        EXPECT_FALSE(list->isAncestorOf(focus()));
        EXPECT_EQ(list->currentIndex(), moved);
        QTest::keyClick(focus(), Qt::Key_Backtab);
        EXPECT_EQ(focus(), list);
    }
}

// A switch and a drill-down leave the focus on the new screen's main list, shown and enabled, with
// a current row in sight; a drill-down's first record selected and current. Screens without a
// list start at their first control shown, never in the toolbar, nor on a list out of sight (Live
// Monitor's, until a capture has records).
TEST_F(KeyboardTest, AfterASwitchOrADrillDownTheFocusIsOnTheScreensList)
{
    for (Screen which : allScreens) {
        SCOPED_TRACE(rawValue(which));
        choose(which);
        ScreenWidget *now = screen();
        ASSERT_TRUE(now);
        QWidget *focused = focus();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(now->isAncestorOf(focused)) << describe(focused);
        EXPECT_TRUE(focused->isVisible() && focused->isEnabled()) << describe(focused);
        if (QWidget *main = now->mainView(); main && main->isVisible()) {
            EXPECT_EQ(focused, main) << describe(focused);
        }
        if (auto *list = qobject_cast<QAbstractItemView *>(focused); list && list->model()->rowCount() > 0) {
            const QModelIndex current = list->currentIndex();
            ASSERT_TRUE(current.isValid()) << "no current row";
            EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(current))) << "out of sight";
            EXPECT_FALSE(list->model()->headerData(current.column(), Qt::Horizontal).toString().isEmpty())
                << "the current cell is a column without a title";
        }
    }

    // Return on a finding shows its records in the Events screen, the first of them selected.
    choose(Screen::findings);
    auto *findings = shownChild<QTableView>("findingsTable");
    ASSERT_TRUE(findings && findings->model()->rowCount() > 0);
    ASSERT_EQ(focus(), findings);
    QTest::keyClick(findings, Qt::Key_Down);
    QTest::keyClick(findings, Qt::Key_Return);
    settle();
    ASSERT_EQ(store.screen(), Screen::events);
    auto *events = shownChild<QTableView>("eventsTable");
    ASSERT_TRUE(events);
    EXPECT_EQ(focus(), events) << describe(focus());
    ASSERT_TRUE(store.selectedRecordID());
    const QModelIndex current = events->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_TRUE(events->selectionModel()->isRowSelected(current.row(), {}));
    auto *eventsView = qobject_cast<EventsView *>(screen());
    ASSERT_TRUE(eventsView);
    EXPECT_EQ(eventsView->model()->idAt(current.row()), *store.selectedRecordID());
}

// Launched on a list (as "--screen" opens one), switched to one with its Go shortcut, or led to one
// from the keyboard, the list has a current row and a ring shows it; the first arrow then selects
// that row. Ctrl+1 rings the Overview's first tile.
TEST_F(KeyboardTest, AfterALaunchAKeyedSwitchOrADrillDownARingShowsTheCurrentRow)
{
    window.reset();
    store.setScreen(Screen::events);
    open();
    auto *events = shownChild<QTableView>("eventsTable");
    ASSERT_TRUE(events);
    ASSERT_EQ(focus(), events) << describe(focus());
    EXPECT_EQ(events->currentIndex().row(), 0);
    EXPECT_FALSE(events->selectionModel()->hasSelection()) << "current, not chosen";
    EXPECT_EQ(missingRing(events), "") << "at launch";
    QTest::keyClick(events, Qt::Key_Down);
    EXPECT_EQ(store.selectedRecordID(), eventsView()->model()->idAt(0)) << "the first Down selects the first row";

    for (Screen which : {Screen::processes, Screen::findings, Screen::network, Screen::sources}) {
        SCOPED_TRACE(rawValue(which));
        go(which);
        QWidget *list = screen()->mainView();
        ASSERT_TRUE(list);
        ASSERT_EQ(focus(), list) << describe(focus());
        EXPECT_TRUE(static_cast<QAbstractItemView *>(list)->currentIndex().isValid());
        EXPECT_EQ(missingRing(list), "");
    }

    go(Screen::dashboard);
    auto *tile = qobject_cast<StatTile *>(focus());
    ASSERT_TRUE(tile) << describe(focus());
    EXPECT_EQ(tile->title(), QStringLiteral("Records"));
    EXPECT_EQ(missingRing(tile), "");

    // A finding's records from the keyboard: the first of them selected, current and ringed.
    go(Screen::findings);
    QTest::keyClick(focus(), Qt::Key_Down);
    QTest::keyClick(focus(), Qt::Key_Return);
    settle();
    ASSERT_EQ(store.screen(), Screen::events);
    events = shownChild<QTableView>("eventsTable");
    ASSERT_EQ(focus(), events) << describe(focus());
    ASSERT_TRUE(events->selectionModel()->isRowSelected(events->currentIndex().row(), {}));
    EXPECT_EQ(missingRing(events), "");
}

// A click shows no ring, on a list or on the control it gives the focus to; the next key shows it
// again, and so does a switch with a Go shortcut.
TEST_F(KeyboardTest, AClickShowsNoRingAndTheNextKeyShowsIt)
{
    go(Screen::events);
    auto *events = shownChild<QTableView>("eventsTable");
    ASSERT_EQ(focus(), events);
    EXPECT_EQ(missingRing(events), "") << "switched from the keyboard";

    QTest::mouseClick(events->viewport(), Qt::LeftButton, {}, events->visualRect(events->model()->index(1, 2)).center());
    ASSERT_EQ(focus(), events);
    EXPECT_NE(missingRing(events), "") << "a ring after a click on a row";
    QTest::keyClick(events, Qt::Key_Down);
    EXPECT_EQ(missingRing(events), "") << "none after the arrow";

    QLineEdit *search = content()->toolbar()->searchField();
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_EQ(focus(), search);
    EXPECT_NE(missingRing(search), "") << "a ring after a click in the search field";
    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_TRUE(focus() && focus() != search);
    EXPECT_EQ(missingRing(focus()), "") << describe(focus()) << " after Tab";

    choose(Screen::findings);
    EXPECT_NE(missingRing(focus()), "") << "a ring after a switch by a click";
    go(Screen::network);
    EXPECT_EQ(missingRing(focus()), "") << "none after a switch by its shortcut";
}

// Ctrl+F puts the cursor in the search field, its text selected; Escape there clears it and the
// screen's search with it. Where a screen has no search, Ctrl+F does nothing.
TEST_F(KeyboardTest, CtrlFReachesTheSearchAndEscapeClearsIt)
{
    choose(Screen::events);
    QLineEdit *search = content()->toolbar()->searchField();
    QTest::keyClick(focus(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focus(), search);
    QTest::keyClicks(search, QStringLiteral("curl"));
    EXPECT_EQ(screen()->search(), QStringLiteral("curl"));
    QTest::keyClick(focus(), Qt::Key_Tab);
    QTest::keyClick(focus(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focus(), search);
    EXPECT_EQ(search->selectedText(), QStringLiteral("curl"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(screen()->search().isEmpty());
    EXPECT_TRUE(store.filter().text.empty());
    EXPECT_EQ(focus(), search);

    choose(Screen::setup);
    QWidget *before = focus();
    QTest::keyClick(before, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focus(), before);
    EXPECT_FALSE(search->isVisible());
}

// Space on a focused control presses it, as Return does: the Reference "Loaded" count, an
// Overview row and a tile, and a screen's own toolbar button, which Tab reaches.
TEST_F(KeyboardTest, SpacePressesTheFocusedControl)
{
    choose(Screen::events);
    auto *frame = screen()->findChild<MasterDetail *>();
    ASSERT_TRUE(frame && frame->paneShown());
    ASSERT_TRUE(tabTo([](QWidget *w) {
        auto *button = qobject_cast<QToolButton *>(w);
        return button && button->text() == QLatin1String("Inspector");
    }));
    QTest::keyClick(focus(), Qt::Key_Space);
    EXPECT_FALSE(frame->paneShown()) << "the inspector is hidden";

    choose(Screen::reference);
    auto *reference = qobject_cast<ReferenceView *>(screen());
    ASSERT_TRUE(reference);
    reference->setTab(ReferenceView::Tab::events);
    auto *table = shownChild<QTableView>("eventTable");
    ASSERT_TRUE(table);
    int row = 0;
    auto *model = static_cast<ReferenceEventModel *>(table->model());
    while (row < model->rowCount() && !(model->row(row).loadedRecords && model->row(row).info.number == 37)) ++row;
    ASSERT_LT(row, model->rowCount()) << "the clock change is loaded";
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(model->index(row, ReferenceEventModel::loadedColumn));
    QTest::keyClick(table, Qt::Key_Space);
    settle();
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().events, std::set<uint16_t>{37});

    store.setFilter(EventFilter());
    choose(Screen::dashboard);
    ASSERT_TRUE(tabTo([](QWidget *w) { return w && w->objectName() == QLatin1String("findingRow"); }));
    QTest::keyClick(focus(), Qt::Key_Space);
    settle();
    EXPECT_EQ(store.screen(), Screen::findings);

    choose(Screen::dashboard);
    ASSERT_TRUE(tabTo([](QWidget *w) { return qobject_cast<StatTile *>(w); }));
    const QString tile = static_cast<StatTile *>(focus())->title();
    QTest::keyClick(focus(), Qt::Key_Space);
    settle();
    EXPECT_NE(store.screen(), Screen::dashboard) << tile.toStdString();
}

// The timeline's bars from the keyboard: the arrows mark one as the pointer does, and Return shows
// its records.
TEST_F(KeyboardTest, TheArrowsMarkATimelineBarAndReturnShowsItsRecords)
{
    choose(Screen::dashboard);
    ASSERT_TRUE(tabTo([](QWidget *w) { return qobject_cast<ActivityTimeline *>(w); }));
    auto *timeline = static_cast<ActivityTimeline *>(focus());
    const std::vector<TimeBucket> buckets = store.stats().timeline;
    ASSERT_GE(buckets.size(), 3u);
    EXPECT_EQ(timeline->hoveredBucket(), buckets.front().start) << "the first bar is marked as the focus arrives";
    QTest::keyClick(timeline, Qt::Key_Right);
    QTest::keyClick(timeline, Qt::Key_Right);
    QTest::keyClick(timeline, Qt::Key_Left);
    EXPECT_EQ(timeline->hoveredBucket(), buckets[1].start);
    EXPECT_EQ(timeline->annotationLines().value(0), bucketLabel(buckets[1].start));
    QTest::keyClick(timeline, Qt::Key_End);
    EXPECT_EQ(timeline->hoveredBucket(), buckets.back().start);
    QTest::keyClick(timeline, Qt::Key_Return);
    settle();
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().start, buckets.back().start);
    EXPECT_EQ(store.filter().end, buckets.back().start + store.stats().bucketSize);
}

// Delete on the Trail Files table removes the selected file, as its menu's "Remove" does; with
// nothing selected it removes nothing.
TEST_F(KeyboardTest, DeleteRemovesTheSelectedTrailFile)
{
    choose(Screen::sources);
    auto *table = shownChild<QTableView>("sourcesTable");
    ASSERT_TRUE(table);
    ASSERT_EQ(focus(), table);
    QTest::keyClick(table, Qt::Key_Delete);
    settle();
    ASSERT_EQ(store.sources().size(), 2u) << "nothing was selected";
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Space);
    const QString name = table->currentIndex().siblingAtColumn(0).data().toString();
    ASSERT_FALSE(name.isEmpty());
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return store.sources().size() == 1 && !store.isLoading(); }));
    EXPECT_NE(QString::fromStdString(store.sources().front().name), name);
}

// Everything on the Overview that a click acts on is reached with Tab, in reading order: top to
// bottom, a row of cards left to right, each card's rows top to bottom; the same on a second
// visit. And Tab reaches the Reference classes.
TEST_F(KeyboardTest, TheOverviewIsReadWithTabInItsOrderAndTheReferenceClassesAreReached)
{
    // The stops in the order Tab visits them, each with where it reads: its card's (a tile is its
    // own) top and left, then its own top.
    struct Stop {
        QString name;
        std::tuple<int, int, int> place;
    };
    const auto visit = [&] {
        choose(Screen::dashboard);
        QWidget *content = screen()->findChild<QScrollArea *>(QStringLiteral("overviewScroll"))->widget();
        std::vector<Stop> stops;
        QWidget *first = focus();
        for (int i = 0; i < 100 && focus(); ++i) {
            QWidget *stop = focus();
            if (content->isAncestorOf(stop)) {
                QWidget *card = stop;
                for (QWidget *up = stop; up && up != content; up = up->parentWidget())
                    if (qobject_cast<Card *>(up) || qobject_cast<StatTile *>(up)) card = up;
                const QPoint corner = card->mapTo(content, QPoint(0, 0));
                const QString title = qobject_cast<Card *>(card) ? static_cast<Card *>(card)->title()
                                                                 : static_cast<StatTile *>(card)->title();
                stops.push_back(
                    {title + u'/' + (stop->objectName().isEmpty() ? stop->accessibleName() : stop->objectName()),
                     {corner.y(), corner.x(), stop->mapTo(content, QPoint(0, 0)).y()}});
            }
            QTest::keyClick(stop, Qt::Key_Tab);
            if (focus() == first) break;
        }
        return stops;
    };
    const std::vector<Stop> stops = visit();
    QStringList names;
    for (const Stop &stop : stops) names << stop.name;
    for (const char *expected : {"Records/", "Activity/", "Findings/findingRow", "Event classes/classLegendRow",
                                 "Top events/", "Top processes/", "Users/"})
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const QString &name) { return name.startsWith(QLatin1String(expected)); }))
            << expected << " in " << names.join(", ").toStdString();
    for (size_t i = 1; i < stops.size(); ++i)
        EXPECT_LE(stops[i - 1].place, stops[i].place)
            << stops[i].name.toStdString() << " after " << stops[i - 1].name.toStdString();
    std::vector<Stop> again = visit();
    QStringList namesAgain;
    for (const Stop &stop : again) namesAgain << stop.name;
    EXPECT_EQ(namesAgain, names) << "the second visit";

    choose(Screen::reference);
    auto *classes = shownChild<QTableView>("classTable");
    ASSERT_TRUE(classes);
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_TRUE(tabTo([&](QWidget *w) { return w == classes; }));
}

// Every Tab stop of every screen, with a row selected and its detail shown where there is one,
// shows a ring while it has the focus: 2 px wide, standing out 3:1 from what it lies on; in the
// palette the window opened in, and in a dark one a desktop switched to under the open window.
class KeyboardPaletteTest : public KeyboardTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { QApplication::setPalette(saved); }
    QPalette saved = QApplication::palette();
};

TEST_P(KeyboardPaletteTest, EveryTabStopShowsWhereItIs)
{
    if (GetParam()) QApplication::setPalette(darkPalette());
    alerts->setAlerts({anAlert(1700000001)});
    store.setSelectedRecordID(store.records().front().id);
    for (Screen which : allScreens) {
        SCOPED_TRACE(rawValue(which));
        choose(which);
        if (auto *view = qobject_cast<QAbstractItemView *>(screen()->mainView());
            view && view->isVisibleTo(screen()) && view->model()->rowCount() > 0 && which != Screen::events) {
            view->setCurrentIndex(view->model()->index(0, 0));
            settle();
        }
        // The inspector adds its rows on later turns, and their layouts take turns of their own (Tab
        // runs none): a row squeezed to a few pixels, or a layout that changes between the pictures
        // with and without the focus, would read as a ring that is not there.
        ASSERT_TRUE(waitUntil([&] {
            const auto inspectors = screen()->findChildren<RecordInspector *>();
            return std::none_of(inspectors.begin(), inspectors.end(),
                                [](const RecordInspector *i) { return i->isDecoding() || i->isFilling(); });
        }));
        settleEvents();
        QTest::keyClick(focus(), Qt::Key_Tab);
        QWidget *first = focus();
        ASSERT_TRUE(first);
        std::vector<std::string> silent;
        int stops = 0;
        for (int i = 0; i < 80; ++i) {
            QWidget *stop = focus();
            if (screen()->isAncestorOf(stop)) {
                ++stops;
                if (const std::string missing = missingRing(stop); !missing.empty())
                    silent.push_back(describe(stop) + ": " + missing);
            }
            QTest::keyClick(focus(), Qt::Key_Tab);
            if (focus() == first) break;
        }
        EXPECT_GE(stops, 1);
        EXPECT_EQ(silent, std::vector<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, KeyboardPaletteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

// The colour of the window's ring as drawn: the middle of its top side, which the stroke covers
// whole. Invalid when no ring shows.
QColor ringColour(QWidget *window)
{
    QRect top;
    for (QWidget *piece : window->findChildren<QWidget *>(QStringLiteral("focusRingAround")))
        if (piece->isVisibleTo(window) && (top.isNull() || piece->mapTo(window, QPoint(0, 0)).y() < top.y()))
            top = QRect(piece->mapTo(window, QPoint(0, 0)), piece->size());
    // A pane's own ring, just inside its edge.
    if (top.isNull())
        for (QWidget *overlay : window->findChildren<QWidget *>(QStringLiteral("focusRing")))
            if (overlay->isVisibleTo(window)) top = QRect(overlay->mapTo(window, QPoint(0, 0)), overlay->size());
    if (top.isNull()) return {};
    const QImage picture = window->grab(top).toImage();
    return picture.pixelColor(picture.width() / 2, 1);
}

// A desktop switching between light and dark under the open window: the ring the focus shows is
// drawn as a launch in the new palette draws it, without the focus moving; around a tile, on a
// picker's button, around a selected row, inside a pane.
TEST_F(KeyboardTest, TheRingTakesTheColourALaunchInTheNewPaletteGivesIt)
{
    const QPalette light = QApplication::palette();
    const QPalette dark = darkPalette();
    struct Case {
        const char *name;
        std::function<void()> focusIt;
    };
    const Case cases[] = {
        {"an Overview tile", [&] { go(Screen::dashboard); }},
        {"the Minimal profile",
         [&] {
             go(Screen::setup);
             tabTo([](QWidget *w) {
                 auto *button = qobject_cast<QToolButton *>(w);
                 return button && button->text() == QStringLiteral("Minimal");
             });
         }},
        {"a selected row",
         [&] {
             go(Screen::events);
             QTest::keyClick(focus(), Qt::Key_Down);
         }},
        {"the record inspector",
         [&] {
             go(Screen::events);
             QTest::keyClick(focus(), Qt::Key_Down);
             settle();
             tabTo([](QWidget *w) { return qobject_cast<RecordInspector *>(w) != nullptr; });
         }},
    };
    for (const Case &c : cases)
        for (const bool toDark : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (toDark ? ", light to dark" : ", dark to light"));
            QApplication::setPalette(toDark ? light : dark);
            window.reset();
            open();
            c.focusIt();
            const QColor before = ringColour(window.get());
            ASSERT_TRUE(before.isValid());
            QApplication::setPalette(toDark ? dark : light);
            QCoreApplication::processEvents();
            const QColor switched = ringColour(window.get());

            window.reset();
            open();
            c.focusIt();
            const QColor launched = ringColour(window.get());
            EXPECT_NE(launched.name(), before.name()) << "the palettes give the ring one colour";
            EXPECT_EQ(switched.name().toStdString(), launched.name().toStdString());
        }
    QApplication::setPalette(light);
}

// While a load dims the window, a ring outside any list or pane (around a toolbar button) dims with
// it, as the button does: it lies under the loading overlay.
TEST_F(KeyboardTest, TheRingDimsWithTheWindowWhileATrailLoads)
{
    QWidget *button = content()->toolbar()->openButton();
    ASSERT_TRUE(tabTo([&](QWidget *w) { return w == button; }));
    ASSERT_EQ(missingRing(button), "");
    const QRect area = QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size()).adjusted(-5, -5, 5, 5);
    const QImage before = window->grab(area).toImage();

    // The load waits at its first checkpoint until the test has looked, and goes on whatever ends it.
    struct Hold {
        QSemaphore held, go;
        std::atomic<bool> first{true};
    };
    const auto hold = std::make_shared<Hold>();
    store.setCheckpointHook([hold](LoadPhase, bool) {
        if (hold->first.exchange(false)) {
            hold->held.release();
            hold->go.acquire();
        }
    });
    const struct Resume {
        std::shared_ptr<Hold> hold;
        ~Resume() { hold->go.release(); }
    } resume{hold};
    const QString path = ShellFixture::writeTrail(folder, QStringLiteral("more.bsm"),
                                                  TestBSM::openReadRecords(3, 1700000300));
    store.open({QUrl::fromLocalFile(path)}, TrailSource::Kind::file);
    ASSERT_TRUE(waitUntil([&] { return hold->held.available() > 0 && content()->overlay()->isVisible(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(focus(), button);
    const QImage during = window->grab(area).toImage();

    ASSERT_EQ(during.size(), before.size());
    const auto dimmed = [](int channel) { return channel * (255 - 20) / 255; };
    int crisp = 0, other = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QColor was = before.pixelColor(x, y), is = during.pixelColor(x, y);
            const bool dims = std::abs(is.red() - dimmed(was.red())) <= 2
                              && std::abs(is.green() - dimmed(was.green())) <= 2
                              && std::abs(is.blue() - dimmed(was.blue())) <= 2;
            if (dims) continue;
            (is == was ? crisp : other)++;
        }
    EXPECT_EQ(crisp, 0) << "pixels the overlay left as they were";
    EXPECT_EQ(other, 0) << "pixels that changed otherwise";
    hold->go.release();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
}

} // namespace
