/*
 * Drives ContentView, the part of the window that shows one screen at a time for the AuditStore,
 * through the store alone: setScreen, loads, closeAll, setLastError and setFilter. Each switch
 * builds a new ScreenWidget and retires the old one with a deferred delete. A screen's search text
 * outlives its widget. When no records are loaded, analysis screens are replaced by an empty
 * state. The view also runs a loading overlay, drops of files, an error alert that can jump to
 * Audit Setup, and a toolbar that binds its search field and the screen's own actions to whichever
 * screen is current.
 */
#include "Views/ContentView.h"

#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/RecordInspector.h"
#include "Views/EmptyStateView.h"
#include "Views/Events/EventsView.h"
#include "Views/Findings/FindingsView.h"
#include "Views/Live/LiveView.h"
#include "Views/MainToolbar.h"
#include "Views/Monitor/MonitorView.h"
#include "Views/Network/NetworkView.h"
#include "Views/Overview/DashboardView.h"
#include "Views/Processes/ProcessesView.h"
#include "Views/Reference/ReferenceView.h"
#include "Views/ScreenTable.h"
#include "Views/ScreenWidget.h"
#include "Views/Setup/SetupView.h"
#include "Views/Sidebar.h"
#include "Views/Sources/SourcesView.h"
#include "support/FakeAlertPlatform.h"
#include "support/ShellFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Each test gets a fresh store, a temporary folder for the trail files it writes, and a shown
// ContentView over them; the dialog hooks are saved before the test and written back after it.
class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every trail a test writes goes into this folder, so nothing further can run if it could
        // not be created.
        ASSERT_TRUE(m_folder.isValid());
        m_view = std::make_unique<ContentView>(ViewContext{&m_store, nullptr, nullptr});
        m_view->resize(1440, 860);
        // Visibility checks on the overlay, the error alert and the toolbar field only mean
        // something once the view is shown.
        m_view->show();
        // Actions::dialogs() is process-wide; a test that replaces openFiles would otherwise leave
        // its lambda, with dangling captures, for every later test.
        m_saved = Actions::dialogs();
    }
    void TearDown() override { Actions::dialogs() = m_saved; }

    // Writes an incident trail named name into the folder and returns its path; second is passed
    // on to incidentTrail, which is how two trails are made to differ.
    QString trail(const QString &name, uint32_t second = 1700000000)
    {
        return ShellFixture::writeTrail(m_folder, name, ShellFixture::incidentTrail(second));
    }
    // One incident trail, which yields records and findings; true once the store has loaded it.
    bool loadIncident() { return ShellFixture::load(m_store, {trail(QStringLiteral("incident.bsm"))}); }

    QTemporaryDir m_folder;
    AuditStore m_store;
    std::unique_ptr<ContentView> m_view;
    Actions::Dialogs m_saved;
};

TEST_F(ContentViewTest, EverySwitchMakesANewScreenThatComesBackWhereItWasLeft)
{
    m_store.setScreen(Screen::reference);
    // A QPointer turns null when its widget is destroyed, which is what lets the deferred deletion
    // be observed below.
    QPointer<ScreenWidget> first = m_view->currentScreen();
    ASSERT_TRUE(first);
    // The text is set on this widget only, so finding it on a different widget later shows it is
    // kept outside the widget.
    first->setSearch(QStringLiteral("kept while another is shown"));
    m_store.setScreen(Screen::setup);
    // Out of service at once, destroyed once control is back in the event loop: the switch may
    // come from one of its own handlers.
    ASSERT_TRUE(first);
    // The old screen is detached and hidden as soon as setScreen returns, yet it still exists.
    EXPECT_TRUE(first->isDetached());
    EXPECT_TRUE(first->isHidden());
    EXPECT_NE(m_view->currentScreen(), first.data());
    // This flushes the deleteLater queue; the pointer going null proves the retired screen was
    // deleted this way and not straight away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    m_store.setScreen(Screen::reference);
    ASSERT_TRUE(m_view->currentScreen());
    // Coming back builds another widget rather than reviving the first one.
    EXPECT_NE(m_view->currentScreen(), first.data());
    EXPECT_EQ(m_view->currentScreen()->search(), QStringLiteral("kept while another is shown"));
    EXPECT_EQ(m_view->title(), QStringLiteral("Reference"));
}

// The cases of a screen table's screen, or a failure naming the screen left without one: a screen
// added to the table is tested as soon as it is there.
template <typename Case>
std::vector<std::pair<Screen, Case>> everyScreen(const std::map<Screen, Case> &cases)
{
    // Results follow the order of screenEntries(), not the map's order, and a case for a screen
    // missing from the table is dropped without comment.
    std::vector<std::pair<Screen, Case>> all;
    for (const ScreenEntry &entry : screenEntries()) {
        const auto found = cases.find(entry.screen);
        // This records a failure and keeps going, so the other screens are still exercised, e.g. a
        // new table entry without a case fails once, named by its raw value.
        if (found == cases.end()) ADD_FAILURE() << "no case for " << rawValue(entry.screen);
        else all.emplace_back(*found);
    }
    return all;
}

TEST_F(ContentViewTest, EmptyStateStandsInForAnalysisScreensWithoutRecordsAndTrailFilesWithoutSources)
{
    // Whether the empty state replaces the screen when no file is loaded, and when the only loaded
    // file has no records.
    struct Case {
        bool emptyWhenNothingLoaded;
        bool emptyWhenOnlyARecordlessFile;
    };
    // Sources is the one screen that differs between the two states: it shows the empty state
    // before any file is loaded, but not once a recordless file is loaded, because it then has a
    // file to list.
    const auto cases = everyScreen<Case>({
        {Screen::dashboard, {true, true}},
        {Screen::events, {true, true}},
        {Screen::processes, {true, true}},
        {Screen::findings, {true, true}},
        {Screen::network, {true, true}},
        {Screen::live, {false, false}},
        {Screen::monitor, {false, false}},
        {Screen::sources, {true, false}},
        {Screen::setup, {false, false}},
        {Screen::reference, {false, false}},
    });
    // Exactly one of the empty state and the current screen exists at any time; the lambda checks
    // this and reports which of the two is shown.
    const auto shown = [&](Screen screen) {
        m_store.setScreen(screen);
        EXPECT_NE(bool(m_view->emptyState()), bool(m_view->currentScreen())) << rawValue(screen);
        return bool(m_view->emptyState());
    };
    for (const auto &[screen, c] : cases) EXPECT_EQ(shown(screen), c.emptyWhenNothingLoaded) << rawValue(screen);

    // An empty record list still writes a file, so the store gains a source while holding no
    // records.
    ASSERT_TRUE(ShellFixture::load(m_store, {ShellFixture::writeTrail(m_folder, QStringLiteral("empty.bsm"), {})}));
    ASSERT_TRUE(m_store.records().empty());
    for (const auto &[screen, c] : cases) EXPECT_EQ(shown(screen), c.emptyWhenOnlyARecordlessFile) << rawValue(screen);

    ASSERT_TRUE(loadIncident());
    // With records loaded, no screen falls back to the empty state.
    for (const auto &[screen, c] : cases) EXPECT_FALSE(shown(screen)) << rawValue(screen);
}

// Each screen gets its own view; the two monitor screens, whose monitors this context lacks, a
// stand-in showing their title.
TEST_F(ContentViewTest, EachScreenIsMadeAsItsOwnView)
{
    // The expected class for each screen; live and monitor map to plain ScreenWidget because this
    // fixture's context has no live capture and no alert centre.
    const auto cases = everyScreen<const QMetaObject *>({
        {Screen::dashboard, &DashboardView::staticMetaObject},
        {Screen::events, &EventsView::staticMetaObject},
        {Screen::processes, &ProcessesView::staticMetaObject},
        {Screen::findings, &FindingsView::staticMetaObject},
        {Screen::network, &NetworkView::staticMetaObject},
        {Screen::live, &ScreenWidget::staticMetaObject},
        {Screen::monitor, &ScreenWidget::staticMetaObject},
        {Screen::sources, &SourcesView::staticMetaObject},
        {Screen::setup, &SetupView::staticMetaObject},
        {Screen::reference, &ReferenceView::staticMetaObject},
    });
    ASSERT_TRUE(loadIncident());
    for (const auto &[screen, view] : cases) {
        m_store.setScreen(screen);
        ScreenWidget *shown = m_view->currentScreen();
        ASSERT_TRUE(shown) << rawValue(screen);
        // Class names are compared exactly, so a subclass of the expected view would not pass.
        EXPECT_STREQ(shown->metaObject()->className(), view->className()) << rawValue(screen);
        EXPECT_EQ(m_view->title(), QString::fromUtf8(screenTitle(screen)));
        if (view == &ScreenWidget::staticMetaObject) {
            auto *label = shown->findChild<QLabel *>();
            ASSERT_TRUE(label) << rawValue(screen);
            EXPECT_EQ(label->text(), QString::fromUtf8(screenTitle(screen)));
        }
    }
}

// The monitor screens drive the live capture and the alert centre: a context that lacks what one
// drives (the Background Monitor both, the Live Monitor the capture) gets its title instead, never
// a view over a missing object.
TEST_F(ContentViewTest, AMonitorScreenWhoseContextLacksWhatItDrivesIsItsTitle)
{
    // The fake platform lets an AlertCenter exist without the system's notifications.
    FakeAlertPlatform platform;
    AlertCenter alerts(platform.platform());
    LiveMonitor live;
    struct Case {
        const char *name;
        Screen screen;
        ViewContext context;
        const QMetaObject *view;
    };
    const Case cases[] = {
        {"Background Monitor without the alert centre", Screen::monitor, {&m_store, &live, nullptr}, nullptr},
        {"Background Monitor without the live capture", Screen::monitor, {&m_store, nullptr, &alerts}, nullptr},
        {"Background Monitor with both", Screen::monitor, {&m_store, &live, &alerts}, &MonitorView::staticMetaObject},
        {"Live Monitor without the live capture", Screen::live, {&m_store, nullptr, &alerts}, nullptr},
        {"Live Monitor with it", Screen::live, {&m_store, &live, nullptr}, &LiveView::staticMetaObject},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The unique_ptr deletes each case's widget before the next case builds its own.
        const std::unique_ptr<ScreenWidget> shown(makeScreen(c.screen, c.context));
        ASSERT_TRUE(shown);
        if (c.view) {
            EXPECT_STREQ(shown->metaObject()->className(), c.view->className());
            continue;
        }
        EXPECT_STREQ(shown->metaObject()->className(), ScreenWidget::staticMetaObject.className());
        auto *title = shown->findChild<QLabel *>();
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), QString::fromUtf8(screenTitle(c.screen)));
    }
}

TEST_F(ContentViewTest, RecordsArrivingReplaceTheEmptyStateOnTheCurrentScreenAndLeavingThemBringsItBack)
{
    m_store.setScreen(Screen::events);
    EXPECT_TRUE(m_view->emptyState());
    // An analysis screen's empty state carries the application's name as its title, not the
    // screen's.
    EXPECT_EQ(m_view->title(), QStringLiteral("Quillmarsh"));
    ASSERT_TRUE(loadIncident());
    EXPECT_TRUE(m_view->currentScreen());
    EXPECT_EQ(m_view->title(), QStringLiteral("Events"));
    m_store.closeAll();
    // closeAll can finish after it returns, so the test waits for the records to be gone.
    ASSERT_TRUE(waitUntil([&] { return m_store.records().empty(); }));
    EXPECT_TRUE(m_view->emptyState());
}

TEST_F(ContentViewTest, TrailFilesKeepsItsTitleOverTheEmptyState)
{
    // Reads the toolbar label named screenTitle, which is what the user actually sees.
    const auto shownTitle = [&] {
        return m_view->toolbar()->findChild<QLabel *>(QStringLiteral("screenTitle"))->text();
    };
    // Keeps the last title announced through titleChanged, so the signal is checked as well as the
    // getter.
    QString emitted;
    QObject::connect(m_view.get(), &ContentView::titleChanged, m_view.get(),
                     [&](const QString &title) { emitted = title; });
    m_store.setScreen(Screen::sources);
    ASSERT_TRUE(m_view->emptyState());
    EXPECT_EQ(m_view->title(), QStringLiteral("Trail Files"));
    EXPECT_EQ(shownTitle(), QStringLiteral("Trail Files"));
    EXPECT_EQ(emitted, QStringLiteral("Trail Files"));
    m_store.setScreen(Screen::network);
    EXPECT_EQ(m_view->title(), QStringLiteral("Quillmarsh")) << "an analysis screen's empty state";
    EXPECT_EQ(shownTitle(), QStringLiteral("Quillmarsh"));
}

TEST_F(ContentViewTest, OverlayIsVisibleExactlyWhileLoadingAndShowsTheLoadingMessage)
{
    // One pair per isLoadingChanged signal; every pair must agree, so the overlay follows the flag
    // with no gap.
    std::vector<std::pair<bool, bool>> seen; // (isLoading, overlay visible) at each change
    QString message;
    QObject::connect(&m_store, &AuditStore::isLoadingChanged, m_view.get(), [&] {
        seen.emplace_back(m_store.isLoading(), m_view->overlay()->isVisible());
        // The message is read while loading is under way, since the overlay is hidden again
        // afterwards.
        if (m_store.isLoading()) message = m_view->overlay()->message();
    });
    EXPECT_FALSE(m_view->overlay()->isVisible());
    ASSERT_TRUE(loadIncident());
    // A load produces at least a start and an end signal.
    ASSERT_GE(seen.size(), 2u);
    for (const auto &[loading, visible] : seen) EXPECT_EQ(loading, visible);
    EXPECT_FALSE(m_view->overlay()->isVisible());
    // The overlay's text is the store's loading message, even after it has been hidden.
    EXPECT_EQ(m_view->overlay()->message(), QString::fromStdString(m_store.loadingMessage()));
}

// A load that begins and ends while the window is closed leaves no overlay behind for when it comes back.
TEST_F(ContentViewTest, ALoadWhileTheWindowIsClosedLeavesNoOverlay)
{
    m_view->hide();
    ASSERT_TRUE(loadIncident());
    m_view->show();
    // Shown again after a load that began and ended while it was hidden, the view must not bring a
    // stale overlay back.
    EXPECT_FALSE(m_view->overlay()->isVisible());
}

TEST_F(ContentViewTest, OverlayTakesTheClicksMeantForTheWindowUnderIt)
{
    // The overlay is forced up over the whole view so that input reaching it can be tested without
    // a running load.
    m_view->overlay()->setGeometry(m_view->rect());
    m_view->overlay()->show();
    m_view->overlay()->raise();
    QListWidgetItem *reference = m_view->sidebar()->item(Screen::reference);
    QListWidget *list = m_view->sidebar()->list();
    // The centre of the Reference row, mapped from the list's viewport into the view's
    // coordinates.
    const QPoint inList = list->viewport()->mapTo(m_view.get(), list->visualItemRect(reference).center());
    // childAt returns the topmost widget at that point, and that must be the overlay, not the
    // sidebar below it.
    QWidget *target = m_view->childAt(inList);
    EXPECT_EQ(target, m_view->overlay());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(m_view.get(), inList));
    // The screen is still the default dashboard, so the click never reached the sidebar.
    EXPECT_EQ(m_store.screen(), Screen::dashboard);
}

TEST_F(ContentViewTest, DropOpensTheFilesInDropOrderAndRefusesFolders)
{
    // b is written first and carries the later time, a the earlier one; the check below shows that
    // drop order wins over name and time.
    const QString b = trail(QStringLiteral("b.bsm"), 1700000100);
    const QString a = trail(QStringLiteral("a.bsm"), 1700000000);
    const auto drop = [&](const QList<QUrl> &urls) { return m_view->acceptDrop(urls); };
    // A drop of only a folder is refused and starts nothing at all.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(m_folder.path())}));
    // Gives any queued load a chance to start before checking that none did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_store.sources().empty());
    EXPECT_FALSE(m_store.isLoading());

    // A mixed drop is accepted: the folder is skipped and the files keep their order, b before a.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(b), QUrl::fromLocalFile(m_folder.path()), QUrl::fromLocalFile(a)}));
    ASSERT_TRUE(waitUntil([&] { return m_store.sources().size() == 2 && !m_store.isLoading(); }));
    EXPECT_EQ(m_store.sources()[0].name, "b.bsm");
    EXPECT_EQ(m_store.sources()[1].name, "a.bsm");
}

TEST_F(ContentViewTest, ErrorAlertOffersAuditSetupOnlyForItsWordsAndEveryCloseClearsTheError)
{
    struct Case {
        const char *error;
        bool offersSetup;
    };
    // Only the first two texts bring the Audit Setup button; "Disabled by policy" shows that the
    // word on its own is not enough.
    const Case cases[] = {
        {"/var/audit contains no trail files. Auditing may be disabled — see Audit Setup.", true},
        {"auditd is disabled", true},
        {"Disabled by policy", false},
        {"Couldn't read x.bsm: Permission denied", false},
    };
    for (const Case &c : cases) {
        m_store.setLastError(QString::fromUtf8(c.error));
        ASSERT_TRUE(m_view->errorAlert()->isVisible()) << c.error;
        EXPECT_EQ(m_view->errorAlert()->text(), QString::fromUtf8(c.error));
        EXPECT_EQ(m_view->auditSetupButton()->isVisible(), c.offersSetup) << c.error;
        QAbstractButton *ok = nullptr;
        // The OK button is found by its text among the alert's buttons.
        for (QAbstractButton *button : m_view->errorAlert()->buttons())
            if (button->text() == QStringLiteral("OK")) ok = button;
        ASSERT_TRUE(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        // The alert closes asynchronously, so the test waits for it.
        ASSERT_TRUE(waitUntil([&] { return !m_view->errorAlert()->isVisible(); }));
        EXPECT_TRUE(m_store.lastError().isEmpty()) << c.error;
        // OK clears the error and leaves the screen as it was, still the default dashboard.
        EXPECT_EQ(m_store.screen(), Screen::dashboard);
    }

    m_store.setLastError(QStringLiteral("auditd is disabled"));
    // Audit Setup both clears the error and moves the store to the setup screen.
    m_view->auditSetupButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_view->errorAlert()->isVisible(); }));
    EXPECT_TRUE(m_store.lastError().isEmpty());
    EXPECT_EQ(m_store.screen(), Screen::setup);

    // Closed another way (Escape): cleared all the same, screen untouched.
    m_store.setScreen(Screen::events);
    m_store.setLastError(QStringLiteral("auditd is disabled"));
    // reject is the Escape path: the error is cleared but no screen change follows.
    m_view->errorAlert()->reject();
    EXPECT_TRUE(m_store.lastError().isEmpty());
    EXPECT_EQ(m_store.screen(), Screen::events);

    // A new text while the alert is up replaces the message.
    m_store.setLastError(QStringLiteral("first"));
    m_store.setLastError(QStringLiteral("second"));
    EXPECT_EQ(m_view->errorAlert()->text(), QStringLiteral("second"));
    // The replacing text offers no setup, so the button hides again while the alert stays open.
    EXPECT_FALSE(m_view->auditSetupButton()->isVisible());
}

// Texts of a menu's visible, non-separator actions, in menu order, so comparisons also check
// order.
std::vector<QString> visibleItems(QMenu *menu)
{
    std::vector<QString> texts;
    for (QAction *action : menu->actions())
        if (action->isVisible() && !action->isSeparator()) texts.push_back(action->text());
    return texts;
}

TEST_F(ContentViewTest, ToolbarShowsExportAndCloseAllOnlyWithRecordsAndTheReportOnlyWithFindings)
{
    MainToolbar *toolbar = m_view->toolbar();
    const std::vector<QString> openItems = {QStringLiteral("Open Trail File…"),
                                            QStringLiteral("Load System Trails (/var/audit)…"),
                                            QStringLiteral("Open Sample Trail")};
    // With no records loaded, the export button is hidden and the open menu has no Close All.
    EXPECT_FALSE(toolbar->exportShown());
    EXPECT_EQ(visibleItems(toolbar->openButton()->menu()), openItems);

    // Records without findings: plain reads only.
    ASSERT_TRUE(ShellFixture::load(m_store, {ShellFixture::writeTrail(m_folder, QStringLiteral("reads.bsm"),
                                                                      TestBSM::openReadRecords(3))}));
    ASSERT_TRUE(m_store.findings().empty());
    EXPECT_TRUE(toolbar->exportShown());
    std::vector<QString> withClose = openItems;
    withClose.push_back(QStringLiteral("Close All Trails"));
    EXPECT_EQ(visibleItems(toolbar->openButton()->menu()), withClose);
    // The report item is listed even without findings but is disabled, as the next check shows.
    EXPECT_EQ(visibleItems(toolbar->exportButton()->menu()),
              (std::vector<QString>{QStringLiteral("Events as CSV…"), QStringLiteral("Events as JSON…"),
                                    QStringLiteral("Findings Report (Markdown)…")}));
    EXPECT_FALSE(toolbar->findingsReportAction()->isEnabled());

    ASSERT_TRUE(loadIncident());
    ASSERT_FALSE(m_store.findings().empty());
    EXPECT_TRUE(toolbar->findingsReportAction()->isEnabled());

    // Closing everything from the toolbar returns it to its no-records state once the store has
    // emptied.
    toolbar->closeAllAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_store.records().empty(); }));
    EXPECT_FALSE(toolbar->exportShown());
    EXPECT_EQ(visibleItems(toolbar->openButton()->menu()), openItems);
}

TEST_F(ContentViewTest, OpenButtonItselfRunsTheOpenPanelAndOpensTheChosenFilesAsOneBatch)
{
    const QString a = trail(QStringLiteral("one.bsm")), b = trail(QStringLiteral("two.bsm"), 1700000500);
    int panels = 0;
    // Stands in for the open panel, counting its calls; TearDown puts the saved hook back.
    Actions::dialogs().openFiles = [&](QWidget *) {
        ++panels;
        return QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)};
    };
    m_view->toolbar()->openButton()->click();
    // The count is read right after click, so the panel must run synchronously inside the click.
    EXPECT_EQ(panels, 1) << "the panel comes up at once, not from a task";
    ASSERT_TRUE(waitUntil([&] { return m_store.sources().size() == 2 && !m_store.isLoading(); }));
    EXPECT_EQ(m_store.sources()[0].name, "one.bsm");
    EXPECT_EQ(m_store.sources()[1].name, "two.bsm");

    // An empty list is a cancelled panel: nothing loads and the two sources stay.
    Actions::dialogs().openFiles = [&](QWidget *) { return QList<QUrl>{}; };
    m_view->toolbar()->openButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_store.isLoading());
    EXPECT_EQ(m_store.sources().size(), 2u);
}

// A screen with a search, as Events or Reference have.
class SearchingScreen : public ScreenWidget {
public:
    using ScreenWidget::ScreenWidget;
    // Overriding the prompt is what gives this screen the toolbar search field; the plain
    // ScreenWidget used later gets none.
    QString searchPrompt() const override { return QStringLiteral("Filter things…"); }
    QString subtitle() const override { return m_subtitle; }
    // Public so the test can change it and emit subtitleChanged itself.
    QString m_subtitle = QStringLiteral("a.bsm, b.bsm");
};

TEST_F(ContentViewTest, ToolbarSearchFieldFollowsTheScreenBothWaysAndHidesWithoutASearch)
{
    // A standalone toolbar, bound by hand to screens that no ContentView owns.
    MainToolbar toolbar(ViewContext{&m_store, nullptr, nullptr});
    toolbar.resize(1200, 52);
    toolbar.show();
    QLineEdit *field = toolbar.searchField();
    // The toolbar lays its items out on its next pass.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return field->isVisible();
    };

    auto screen = std::make_unique<SearchingScreen>(ViewContext{&m_store, nullptr, nullptr});
    screen->setSearch(QStringLiteral("old"));
    // Binding fills the field from the screen's search, the placeholder from its prompt, and the
    // labels from the title and subtitle.
    toolbar.setScreen(screen.get(), QStringLiteral("Events"));
    EXPECT_TRUE(shown());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Filter things…"));
    EXPECT_EQ(field->text(), QStringLiteral("old"));
    EXPECT_EQ(toolbar.titleLabel()->text(), QStringLiteral("Events"));
    EXPECT_EQ(toolbar.subtitleLabel()->text(), QStringLiteral("a.bsm, b.bsm"));

    field->clear();
    QTest::keyClicks(field, QStringLiteral("curl"));
    // Typing into the field flows into the bound screen.
    EXPECT_EQ(screen->search(), QStringLiteral("curl"));
    field->setCursorPosition(2);
    screen->setSearch(QStringLiteral("curl"));
    // Writing back an equal text would reset the cursor, so the field must only take a text that
    // differs.
    EXPECT_EQ(field->cursorPosition(), 2) << "an equal text must not be written back";
    screen->setSearch(QStringLiteral("ssh"));
    EXPECT_EQ(field->text(), QStringLiteral("ssh"));

    screen->m_subtitle = QStringLiteral("c.bsm");
    emit screen->subtitleChanged();
    EXPECT_EQ(toolbar.subtitleLabel()->text(), QStringLiteral("c.bsm"));

    // A screen without a search hides the field and is not bound to it.
    auto plain = std::make_unique<ScreenWidget>(ViewContext{&m_store, nullptr, nullptr});
    // Rebinding to a screen without a search hides the field and unbinds the previous screen.
    toolbar.setScreen(plain.get(), QStringLiteral("Audit Setup"));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(toolbar.subtitleLabel()->isVisible());
    field->setText(QStringLiteral("typed"));
    // Text typed after the rebind reaches neither the old screen nor the plain one.
    EXPECT_EQ(screen->search(), QStringLiteral("ssh"));
    EXPECT_TRUE(plain->search().isEmpty());

    // The screen is destroyed only after the toolbar has moved off it; a null screen then hides
    // the field.
    screen.reset();
    toolbar.setScreen(nullptr, QStringLiteral("Quillmarsh"));
    EXPECT_FALSE(shown());
}

// On Events the search is the filter's free text, held by the store alone: every way the user
// edits the field reaches it, and every way it changes shows in the field.
TEST_F(ContentViewTest, EventsSearchFieldAndTheFiltersTextAreOneText)
{
    ASSERT_TRUE(loadIncident());
    m_store.setScreen(Screen::events);
    QLineEdit *field = m_view->toolbar()->searchField();
    // The store filter's free text, which is where an Events search lives.
    const auto text = [&] { return QString::fromStdString(m_store.filter().text); };

    QTest::keyClicks(field, QStringLiteral("curl"));
    EXPECT_EQ(text(), QStringLiteral("curl"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("cur"));
    // Ctrl+Z undoes the backspace inside QLineEdit; the store must follow it like any other edit.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("curl"));
    EXPECT_EQ(text(), QStringLiteral("curl")) << "an undo is an edit too";

    QTest::keyClicks(field, QStringLiteral("ssh"));
    QCoreApplication::processEvents(); // the clear button shows once there is text
    QToolButton *clear = nullptr;
    // The line edit's clear button is its visible QToolButton child.
    for (auto *button : field->findChildren<QToolButton *>())
        if (button->isVisible()) clear = button;
    ASSERT_TRUE(clear);
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(text().isEmpty()) << "the clear button";

    // A drill-down's text shows; a change beside the text leaves the field and its cursor alone.
    EventFilter drill;
    drill.text = "passwd";
    // A filter set from outside, as a drill-down does, fills the field.
    m_store.setFilter(drill);
    EXPECT_EQ(field->text(), QStringLiteral("passwd"));
    field->setCursorPosition(3);
    // Only the pid changes, so the text is equal and the cursor must stay at 3.
    drill.pid = 42;
    m_store.setFilter(drill);
    EXPECT_EQ(field->cursorPosition(), 3);
    m_store.setFilter(EventFilter());
    EXPECT_TRUE(field->text().isEmpty());

    // The field never shows a text the store does not hold, however its text changes; and its
    // text coming back from the store starts no second pass of the filter.
    field->setText(QStringLiteral("cron"));
    EXPECT_EQ(text(), QStringLiteral("cron"));
    // Counts filterChanged from here on, to check that the store's echo back into the field starts
    // no extra pass.
    QSignalSpy passes(&m_store, &AuditStore::filterChanged);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(text().isEmpty());
    // One signal only: the clear caused by Escape; the text coming back from the store adds none.
    EXPECT_EQ(passes.count(), 1);

    // The next Events screen starts from the store's text, as does the field over it.
    m_store.setFilter(drill);
    m_store.setScreen(Screen::reference);
    // Reference has its own search, so the field shows that screen's empty text and not the
    // filter's.
    EXPECT_TRUE(field->text().isEmpty());
    m_store.setScreen(Screen::events);
    // The new Events screen and its field start from the store's filter text.
    EXPECT_EQ(field->text(), QStringLiteral("passwd"));
}

TEST_F(ContentViewTest, ToolbarCarriesTheShownScreensOwnItemsOnlyWhileItIsShown)
{
    ASSERT_TRUE(loadIncident());
    MainToolbar *toolbar = m_view->toolbar();
    // Finds the Inspector action among the toolbar's actions and returns its button; the events
    // are processed first because the toolbar lays out its items later.
    const auto inspectorButton = [&]() -> QToolButton * {
        QCoreApplication::processEvents();
        for (QAction *action : toolbar->actions())
            if (action->text() == QStringLiteral("Inspector"))
                return qobject_cast<QToolButton *>(toolbar->widgetForAction(action));
        return nullptr;
    };

    m_store.setScreen(Screen::events);
    auto *events = qobject_cast<EventsView *>(m_view->currentScreen());
    ASSERT_TRUE(events);
    QToolButton *button = inspectorButton();
    ASSERT_TRUE(button) << "the Events screen's own toolbar item";
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // The screen's own items sit to the left of the search field.
    EXPECT_LT(button->x(), toolbar->searchField()->x()) << "before the search field";
    // The pane holding the inspector is the one the button shows and hides.
    QWidget *pane = events->frame()->pane();
    ASSERT_TRUE(pane->isAncestorOf(events->inspector()));
    EXPECT_TRUE(pane->isVisible());
    // Each click toggles both the pane's visibility and the button's checked state.
    button->click();
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_TRUE(pane->isVisible());
    // The toolbar carries exactly the screen's own action list.
    EXPECT_EQ(toolbar->screenActions(), events->actions());

    // Screens without their own actions leave the toolbar with none.
    for (Screen other : {Screen::processes, Screen::reference}) {
        m_store.setScreen(other);
        EXPECT_EQ(inspectorButton(), nullptr) << rawValue(other);
        EXPECT_TRUE(toolbar->screenActions().isEmpty()) << rawValue(other);
    }
    m_store.setScreen(Screen::events);
    EXPECT_TRUE(inspectorButton()) << "back with the new screen";
    int inspectors = 0;
    // After going away and coming back there is exactly one Inspector, so the old screen's action
    // was removed and not left beside the new one.
    for (QAction *action : toolbar->actions()) inspectors += action->text() == QStringLiteral("Inspector");
    EXPECT_EQ(inspectors, 1) << "never twice";
}

} // namespace
