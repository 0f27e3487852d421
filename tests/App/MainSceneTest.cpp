/*
 * Drives the main scene, built from the application services, the delegate and the launch's raw
 * arguments, through its menu bar, Go shortcuts, file hand-overs, command line and window
 * lifecycle, checking each outcome in the shared store or on the window. The fixture makes fresh
 * services and a delegate for each test; a test sets what the scene reads while it is built (tray
 * availability, arguments, environment) and only then calls makeScene. Trails are written into a
 * temporary folder, and the loaded helper polls until loading and filtering have settled. Several
 * tests destroy the scene and build another over the same services and settings to see what a next
 * launch gets back.
 */
#include "App/MainScene.h"

#include "App/AppDelegate.h"
#include "App/AppServices.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/Sidebar.h"
#include "support/FakeAlertPlatform.h"
#include "support/EnvironmentGuard.h"
#include "support/ShellFixture.h"
#include "support/SplitterDrag.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// FakeAlertPlatform supplies the platform() the services are built on, so each test gets its own
// services, delegate and scene over that fake.
class MainSceneTest : public ::testing::Test, public FakeAlertPlatform {
protected:
    // Tray availability is false before any scene exists, so closing the window keeps the regular
    // activation policy unless a test turns the tray on before makeScene, as the accessory test
    // does.
    void SetUp() override
    {
        // A temporary folder that could not be made fails the test here, before any trail is
        // written into it.
        ASSERT_TRUE(m_folder.isValid());
        m_services = std::make_unique<AppServices>(platform());
        m_services->trayAvailable = [] { return false; };
        // The delegate is built from a reference to the services, so it is made after them; every
        // scene in a test then takes both, and the store persists across makeScene calls.
        m_delegate = std::make_unique<AppDelegate>(*m_services);
    }
    void TearDown() override
    {
        // The scene goes first, while the delegate and services it was built from still exist.
        m_scene.reset();
        // Set off again after each test, so closing a window in a later test cannot quit the
        // application the tests share.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // Arguments are byte strings, as a launch receives them, so names that are not UTF-8 reach the
    // scene unchanged; an empty list is a launch with no arguments.
    void makeScene(QList<QByteArray> arguments = {})
    {
        // make_unique builds the new scene before any old one is released, so a test meaning a
        // fresh launch resets m_scene first.
        m_scene = std::make_unique<MainScene>(*m_services, *m_delegate, std::move(arguments));
    }
    // Writes the fixture's incident trail under name; a different second, as late.bsm's
    // 1700000900, gives the second trail records at other times than the first.
    QString trail(const QString &name, uint32_t second = 1700000000)
    {
        return ShellFixture::writeTrail(m_folder, name, ShellFixture::incidentTrail(second));
    }
    AuditStore &store() { return m_services->store(); }
    // True once the store holds exactly that many sources, is not loading, and every record passes
    // the filter, meaning the empty filter has caught up; false when waitUntil gives up, which
    // callers assert.
    bool loaded(size_t sources)
    {
        return waitUntil([&] {
            return store().sources().size() == sources && !store().isLoading()
                   && store().filtered().size() == store().records().size();
        });
    }
    // Matches the exact text, ellipsis character included, against every action under the menu bar
    // and returns the first; nullptr when none, which the tests check before use.
    QAction *action(const QString &text)
    {
        for (QAction *a : m_scene->window()->menuBar()->findChildren<QAction *>())
            if (a->text() == text) return a;
        return nullptr;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainScene> m_scene;
};

// Close All follows loaded records, Export Events the filtered ones and Export Findings the
// presence of findings, as the five states below show.
TEST_F(MainSceneTest, MenuItemsFollowTheStore)
{
    makeScene();
    QAction *closeAll = action("Close All Trails");
    QAction *exportEvents = action("Export Events");
    QAction *exportFindings = action("Export Findings Report…");
    ASSERT_TRUE(closeAll && exportEvents && exportFindings);
    // These three are enabled even with nothing loaded; the first two also carry the shortcuts
    // checked next.
    for (const char *always : {"Open Trail…", "Load System Trails (/var/audit)…", "Open Sample Trail"})
        EXPECT_TRUE(action(always) && action(always)->isEnabled()) << always;
    EXPECT_EQ(action("Open Trail…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(action("Load System Trails (/var/audit)…")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));

    // One expected enablement per item, with a name that labels a failing check.
    struct State {
        const char *name;
        bool closeAll, exportEvents, exportFindings;
    };
    const auto expect = [&](const State &s) {
        EXPECT_EQ(closeAll->isEnabled(), s.closeAll) << s.name;
        EXPECT_EQ(exportEvents->isEnabled(), s.exportEvents) << s.name;
        EXPECT_EQ(exportFindings->isEnabled(), s.exportFindings) << s.name;
    };
    expect({"empty", false, false, false});

    // Three open-and-read records give records but no finding, so only Export Findings stays off.
    ASSERT_TRUE(
        ShellFixture::load(store(), {ShellFixture::writeTrail(m_folder, "reads.bsm", TestBSM::openReadRecords(3))}));
    expect({"records without findings", true, true, false});

    // With no delay the filter starts at once, so the wait below sees this filter's result.
    store().setFilterDelay(std::chrono::milliseconds(0));
    EventFilter nothing;
    nothing.text = "matches no record at all";
    store().setFilter(nothing);
    // isFiltering must be false too, so an empty result is the finished one and not a moment
    // mid-filter.
    ASSERT_TRUE(waitUntil([&] { return store().filtered().empty() && !store().isFiltering(); }));
    expect({"filtered to nothing", true, false, false});
    // The empty filter brings every record back before the next load, so later states are not read
    // against an empty view.
    store().setFilter(EventFilter{});
    ASSERT_TRUE(waitUntil([&] { return !store().filtered().empty(); }));

    // The incident trail adds findings, which turns the third item on.
    ASSERT_TRUE(ShellFixture::load(store(), {trail("incident.bsm")}));
    expect({"with findings", true, true, true});

    // Triggered as the menu would; the store empties asynchronously, so the check waits for no
    // records.
    closeAll->trigger();
    ASSERT_TRUE(waitUntil([&] { return store().records().empty(); }));
    expect({"closed", false, false, false});
}

// The Go menu is found by its object name; each item's text is joined with its shortcut in
// portable form, so Reference, which has none, ends in a bare space.
TEST_F(MainSceneTest, GoMenuListsEveryScreenInOrderWithTheFirstNineNumbered)
{
    makeScene();
    auto *go = m_scene->window()->menuBar()->findChild<QMenu *>(QStringLiteral("goMenu"));
    ASSERT_TRUE(go);
    QStringList items;
    for (QAction *item : go->actions())
        items << item->text() + u' ' + item->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(items, (QStringList{"Overview Ctrl+1", "Events Ctrl+2", "Processes Ctrl+3", "Findings Ctrl+4",
                                  "Network Ctrl+5", "Live Monitor Ctrl+6", "Background Monitor Ctrl+7",
                                  "Trail Files Ctrl+8", "Audit Setup Ctrl+9", "Reference "}));
}

TEST_F(MainSceneTest, GoShortcutsSelectScreens)
{
    makeScene();
    MainWindow *window = m_scene->window();
    window->show();
    window->activateWindow();
    // Key clicks reach the window's shortcuts only once it is active; the wait fails the test
    // rather than sending keys nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, guardLimitMs));
    // Ctrl+1 to Ctrl+9 select allScreens[0] to allScreens[8]: with p = 3, Ctrl+4 must select
    // allScreens[3].
    for (size_t p = 0; p < 9; ++p) {
        QTest::keyClick(window, Qt::Key(Qt::Key_1 + int(p)), Qt::ControlModifier);
        EXPECT_EQ(store().screen(), allScreens[p]) << p;
    }
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    // Ctrl+9 left the store on setup, the ninth screen, so an unchanged screen shows Ctrl+0 did
    // nothing.
    EXPECT_EQ(store().screen(), Screen::setup) << "Ctrl+0 does nothing";
    QAction *reference = action("Reference");
    ASSERT_TRUE(reference);
    // Reference is the one item without a shortcut; it is reached by triggering its action.
    EXPECT_TRUE(reference->shortcut().isEmpty());
    reference->trigger();
    EXPECT_EQ(store().screen(), Screen::reference);
}

TEST_F(MainSceneTest, HandedOverFilesReachTheStoreBeforeAndAfterTheWindowExists)
{
    makeScene();
    const QString early = trail("early.bsm"), late = trail("late.bsm", 1700000900);
    // URLs handed over before the window is shown are held in pendingURLs; processing events alone
    // must not load them.
    m_delegate->openURLs({QUrl::fromLocalFile(early)});
    QCoreApplication::processEvents();
    EXPECT_TRUE(store().sources().empty()) << "waits for the window";
    m_scene->window()->show();
    // Showing the window takes the held URL: one source, named by file, and an empty queue.
    ASSERT_TRUE(loaded(1));
    EXPECT_EQ(store().sources()[0].name, "early.bsm");
    EXPECT_TRUE(m_delegate->pendingURLs.isEmpty());

    // With the window closed too: opened at once, and the window stays closed.
    m_scene->window()->close();
    // With the window closed the hand-over loads directly, and the load does not reopen the
    // window.
    m_delegate->openURLs({QUrl::fromLocalFile(late)});
    ASSERT_TRUE(loaded(2));
    EXPECT_EQ(store().sources()[1].name, "late.bsm");
    EXPECT_FALSE(m_scene->window()->isVisible());
}

TEST_F(MainSceneTest, CommandLineAppliesOnAppearanceAndTrailsOnlyWhileNothingIsLoaded)
{
    const QString a = trail("a.bsm");
    // The command line names a screen and two trails, one of which does not exist; the missing one
    // does not stop the other from loading.
    makeScene({"--screen", "findings", QFile::encodeName(a), QFile::encodeName(m_folder.filePath("missing.bsm"))});
    m_scene->window()->show();
    // The screen is applied as soon as the window is shown, before the trail has finished loading.
    EXPECT_EQ(store().screen(), Screen::findings);
    ASSERT_TRUE(loaded(1));
    EXPECT_EQ(store().sources()[0].name, "a.bsm");

    // Reopened with records loaded: the screen again, the trail not.
    store().setScreen(Screen::events);
    m_scene->window()->close();
    m_scene->window()->show();
    QCoreApplication::processEvents();
    // The screen was moved to events by hand; showing again puts the command line's findings back.
    EXPECT_EQ(store().screen(), Screen::findings);
    // Not loading and still one source: the command line's trail is not opened a second time while
    // records are loaded.
    EXPECT_FALSE(store().isLoading());
    EXPECT_EQ(store().sources().size(), 1u);
}

// A trail named on the command line that is not there is not dropped without a word: the store
// says so as it does for any open, and the trails that are there load.
TEST_F(MainSceneTest, ACommandLineTrailThatIsNotThereIsReported)
{
    const QString a = trail("a.bsm");
    const QByteArray dangling = QFile::encodeName(m_folder.filePath("dangling.bsm"));
    // A dangling link exists as a name but not as a file; it and a plain typo must produce the
    // same error.
    ASSERT_EQ(::symlink(QFile::encodeName(m_folder.filePath("gone.bsm")).constData(), dangling.constData()), 0);
    for (const QByteArray &missing : {QFile::encodeName(m_folder.filePath("typo.bsm")), dangling}) {
        SCOPED_TRACE(missing.toStdString());
        // Each pass starts from no sources and no error, so the error checked is this pass's.
        store().closeAll();
        store().setLastError({});
        makeScene({QFile::encodeName(a), missing});
        m_scene->window()->show();
        ASSERT_TRUE(loaded(1));
        EXPECT_EQ(store().sources()[0].name, "a.bsm");
        const std::string name = QFileInfo(QFile::decodeName(missing)).fileName().toStdString();
        // The error names the file by its last component only, followed by the system's message
        // for the missing file.
        EXPECT_EQ(store().lastError().toStdString(), "Couldn't read " + name + ": No such file or directory");
        // Released so the next pass builds a scene from its own arguments.
        m_scene.reset();
    }
}

// A name from another system, Latin-1 rather than UTF-8: opened by its bytes from the command line
// and from a later launch alike, and shown with U+FFFD for the bytes that are not UTF-8.
TEST_F(MainSceneTest, TrailsNamedInBytesThatAreNotUTF8AreOpened)
{
    const QByteArray folder = QFile::encodeName(m_folder.path());
    // Written with fopen on the raw byte path, since a QString could not name the file; the folder
    // comes from QFile::encodeName so both halves are in the same encoding.
    const auto write = [&](const QByteArray &name) {
        const QByteArray path = folder + "/" + name;
        const TestBSM::Bytes bytes = ShellFixture::incidentTrail();
        FILE *file = std::fopen(path.constData(), "wb");
        EXPECT_TRUE(file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    };
    // Each name holds a byte that is not valid UTF-8 on its own, so showing it as text yields
    // U+FFFD in its place.
    const QByteArray first = write("caf\xE9.bsm"), second = write("r\xE9sum\xE9.bsm");
    makeScene({first});
    m_scene->window()->show();
    ASSERT_TRUE(loaded(1));
    EXPECT_EQ(store().sources()[0].name, "caf\uFFFD.bsm");
    // An empty lastError shows the file was opened, not reported as missing.
    EXPECT_TRUE(store().lastError().isEmpty());

    LaunchRequest handed;
    handed.paths = {second};
    // handleForwarded takes a request as a later launch would send it, with its paths still in
    // bytes.
    m_scene->handleForwarded(handed);
    ASSERT_TRUE(loaded(2));
    EXPECT_EQ(store().sources()[1].name, "r\uFFFDsum\uFFFD.bsm");
    EXPECT_TRUE(store().lastError().isEmpty());
    // QTemporaryDir removes only what a QString can name.
    ::unlink(first.constData());
    ::unlink(second.constData());
}

TEST_F(MainSceneTest, ClosingTheWindowWithBackgroundAndTrayMakesTheAppAccessory)
{
    // The tray is made available before makeScene, so the scene built next sees it.
    m_services->trayAvailable = [] { return true; };
    makeScene();
    m_scene->window()->show();
    m_scene->window()->close();
    // With a tray, closing makes the app an accessory and showing again makes it regular.
    EXPECT_EQ(m_services->activationPolicy(), AppServices::ActivationPolicy::accessory);
    m_scene->window()->show();
    EXPECT_EQ(m_services->activationPolicy(), AppServices::ActivationPolicy::regular);

    // With the tray gone, closing keeps the regular policy.
    m_services->trayAvailable = [] { return false; };
    m_scene->window()->close();
    EXPECT_EQ(m_services->activationPolicy(), AppServices::ActivationPolicy::regular);
}

// The window opens at the largest size up to 1600x1000 that fits 90 % of the screen, never below
// its minimum.
TEST(MainWindowOpening, TheOpeningSizeFollowsTheScreen)
{
    // 90 % of 1920x1080 is 1728x972; the width is capped at 1600 and the height kept.
    EXPECT_EQ(MainWindow::openingSize({1920, 1080}), QSize(1600, 972));
    // 90 % of 2560x1440 is 2304x1296, capped at both limits to 1600x1000.
    EXPECT_EQ(MainWindow::openingSize({2560, 1440}), QSize(1600, 1000));
    EXPECT_EQ(MainWindow::openingSize({1440, 900}), QSize(1296, 810));
    EXPECT_EQ(MainWindow::openingSize({1280, 800}), QSize(1152, 720));
    // 90 % of 1024x768 is about 922x691, below the minimum, so the minimum 1100x720 is used though
    // it exceeds 90 % of the screen.
    EXPECT_EQ(MainWindow::openingSize({1024, 768}), QSize(1100, 720));
}

// The visible one of the window's widgets of that type: screens left behind linger until deleted.
template <typename Widget>
Widget *shownIn(QWidget *window)
{
    // Replaced screens await deferred deletion; flushing it first leaves only live widgets for
    // findChildren, and the visibility test then picks the one shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (Widget *widget : window->findChildren<Widget *>())
        if (widget->isVisibleTo(window)) return widget;
    return nullptr;
}

// The first visible vertical splitter, after the same flush; the test calls it while the
// Background Monitor is shown and takes it as that screen's regions.
QSplitter *monitorRegions(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QSplitter *splitter : window->findChildren<QSplitter *>())
        if (splitter->orientation() == Qt::Vertical && splitter->isVisibleTo(window)) return splitter;
    return nullptr;
}

// Closed and launched again, the window comes back at its size and place, the sidebar and the
// panes at the widths the user dragged them to, and the Background Monitor's regions as they were.
TEST_F(MainSceneTest, TheWindowAndItsDividersComeBackAtTheNextLaunch)
{
    // Loaded before the scene exists; the store is shared, so the scene starts with a trail
    // already open.
    ASSERT_TRUE(ShellFixture::load(store(), {trail(QStringLiteral("a.bsm"))}));
    makeScene();
    MainWindow *window = m_scene->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, guardLimitMs));
    window->setGeometry(40, 30, 2400, 1000);
    QCoreApplication::processEvents();
    // The window system may adjust the requested geometry, so the value kept for comparison is
    // read back after events are processed.
    const QRect geometry = window->geometry();

    store().setScreen(Screen::setup); // no panes: the sidebar keeps what it is given
    // Handle 1 is the divider after the sidebar; moving it 40 px right widens the sidebar to its
    // ideal width plus 40, within 3 px.
    dragHandle(window->content()->splitter(), 1, 40);
    const int sidebarWidth = window->content()->sidebar()->width();
    EXPECT_NEAR(sidebarWidth, Sidebar::idealWidth + 40, 3);

    store().setScreen(Screen::events);
    auto *frame = shownIn<MasterDetail>(window);
    ASSERT_TRUE(frame && frame->paneShown());
    // Before any drag the pane is at its ideal 400 px.
    EXPECT_EQ(frame->pane()->width(), 400) << "the ideal, with room for the columns";
    // The pane lies right of its handle, so moving the handle 80 px left widens it from 400 to
    // 480.
    dragHandle(frame->splitter(), frame->splitter()->indexOf(frame->pane()), -80);
    const int paneWidth = frame->pane()->width();
    EXPECT_NEAR(paneWidth, 480, 3);

    store().setScreen(Screen::monitor);
    QSplitter *regions = monitorRegions(window);
    ASSERT_TRUE(regions);
    // Moving the regions' divider 60 px up shrinks the upper region; that new size is what must
    // return.
    dragHandle(regions, 1, -60);
    const int upperRegion = regions->sizes().value(0);
    // Closing writes the layout; releasing the scene ends this launch.
    window->close();
    m_scene.reset();

    makeScene();
    window = m_scene->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, guardLimitMs));
    // Exact equality: the kept geometry comes back as read, not merely near it.
    EXPECT_EQ(window->geometry(), geometry);
    store().setScreen(Screen::setup);
    EXPECT_EQ(window->content()->sidebar()->width(), sidebarWidth);
    store().setScreen(Screen::events);
    frame = shownIn<MasterDetail>(window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pane()->width(), paneWidth);
    store().setScreen(Screen::monitor);
    regions = monitorRegions(window);
    ASSERT_TRUE(regions);
    EXPECT_EQ(regions->sizes().value(0), upperRegion);
}

// Quitting with the menu's Quit item while the window is shown keeps its size and place for the next
// launch, as closing it does.
TEST_F(MainSceneTest, QuittingWithTheWindowShownKeepsItsSizeAndPlace)
{
    makeScene();
    MainWindow *window = m_scene->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, guardLimitMs));
    // The size and place the Quit item must keep, read back after the window system has applied
    // them.
    window->setGeometry(60, 40, 1500, 900);
    QCoreApplication::processEvents();
    const QRect geometry = window->geometry();
    // File, then its last item, clicked where the menus draw them.
    QTimer::singleShot(0, window, [window] {
        QMenuBar *bar = window->menuBar();
        // The menu bar's first action is File; clicking where it is drawn opens its popup.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().constFirst()).center());
        QTimer::singleShot(0, window, [] {
            // Scheduled again so it runs once the File popup is up; with no popup the click is
            // skipped and the guard below fails the test.
            auto *file = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!file) return;
            QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(file->actions().constLast()).center());
        });
    });
    // If Quit never quits, the guard ends the event loop after ten seconds instead of leaving the
    // test hung.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(10000);
    QCoreApplication::exec();
    // Still active means exec returned before the guard fired, so the Quit item ended the loop.
    ASSERT_TRUE(guard.isActive()) << "the Quit item did not quit";
    m_scene.reset();

    makeScene();
    window = m_scene->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, guardLimitMs));
    EXPECT_EQ(window->geometry(), geometry);
}

// The snapshot mode photographs a fixed window: it takes nothing from the settings and leaves them
// as they were, however the window is sized or its dividers dragged.
TEST_F(MainSceneTest, TheSnapshotModeNeitherReadsNorWritesTheLayout)
{
    // An ordinary launch is sized and its sidebar dragged first, so the layout keys exist in the
    // settings.
    makeScene();
    m_scene->window()->show();
    m_scene->window()->setGeometry(40, 30, 1500, 950);
    QCoreApplication::processEvents();
    dragHandle(m_scene->window()->content()->splitter(), 1, 30);
    m_scene->window()->close();
    m_scene.reset();
    // sync writes the settings out, so the keys and values listed are what the snapshot run must
    // leave.
    settings->sync();
    const QStringList keys = settings->allKeys();
    ASSERT_TRUE(keys.contains(QStringLiteral("layout/window")));
    ASSERT_TRUE(keys.contains(QStringLiteral("layout/sidebar")));
    std::map<QString, QVariant> before;
    for (const QString &key : keys) before[key] = settings->value(key);

    // Setting the variable makes the next scene a snapshot launch; the guard restores it after the
    // test.
    EnvironmentGuard snapshot("QUILLMARSH_SNAPSHOT_DIR");
    qputenv("QUILLMARSH_SNAPSHOT_DIR", QFile::encodeName(m_folder.filePath("shots")));
    // Not shown: shown, the window would start taking pictures.
    makeScene();
    MainWindow *window = m_scene->window();
    // Not the kept 1500x950: the opening size is computed from the screen's available geometry as
    // if no layout were stored.
    EXPECT_EQ(window->size(), MainWindow::openingSize(window->screen()->availableGeometry().size()))
        << "not the size kept";
    window->resize(1700, 900);
    // What a drag of the sidebar's divider reports.
    emit window->content()->splitter()->splitterMoved(260, 1);
    window->close();
    m_scene.reset();
    settings->sync();
    // The same keys with the same values afterwards: neither the resize nor the divider move was
    // written.
    EXPECT_EQ(settings->allKeys(), keys);
    for (const QString &key : keys) EXPECT_EQ(settings->value(key), before[key]) << key.toStdString();
}

} // namespace

// The platform appends the display name to every window title only when it was set on its own:
// the task bar then reads "Overview — Quillmarsh", the window's own title being the screen's.
TEST_F(MainSceneTest, TheWindowTitleNamesTheScreenAndTheProgram)
{
    // nameApplication changes the application's identity, so the three values are saved and
    // restored below for later tests.
    const QString organization = QCoreApplication::organizationName(), name = QCoreApplication::applicationName(),
                  desktop = QGuiApplication::desktopFileName();
    AppServices::nameApplication();
    QCoreApplication::setApplicationName(QStringLiteral("renamed"));
    // The display name set by nameApplication survives a later change of the application name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Quillmarsh"));
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(desktop);

    makeScene();
    QWidget *window = m_scene->window();
    ASSERT_TRUE(ShellFixture::load(store(), {trail(QStringLiteral("a.bsm"))}));
    // The window's own title is the current screen's name and changes with it.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Overview"));
    store().setScreen(Screen::events);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Events"));
}
