/*
 * Tests the snapshot mode, which photographs screens of the app at 1440x900 and then ends with a
 * status. The first three tests start the built executable as a child process, offscreen, with its
 * image folder, alerts file and config home redirected into a temporary directory. They then check
 * its exit code, standard error and the PNG files it wrote. The last two drive Snapshotter in
 * process against AppServices and a shown MainWindow with fake platform services, steering it
 * through the snapshot environment variables, which they set before the run and unset at the end.
 */
#include "App/Snapshotter.h"

#include "App/AppServices.h"
#include "Platform/Background.h"
#include "support/FakeDockBadge.h"
#include "support/FakeLoginItem.h"
#include "support/FakeNotificationCenter.h"
#include "Views/MainWindow.h"
#include "support/ShellFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The executable on the sample or the given command line, offscreen, under a time-out.
struct SnapshotRun {
    int exitCode = -1; // -1: killed at the time-out, or crashed
    QStringList files;
    // Stays true for an empty file list, since no image is checked, so callers must also check the
    // files.
    bool allAtSnapshotSize = true;
    QString said; // standard error
};

// `shots`: where the images go; a folder of its own by default.
SnapshotRun snapshot(const std::optional<QString> &screens, const QStringList &arguments = {"--sample"},
                     int timeoutMs = 90000, QString shots = {})
{
    // The folder is deleted when this function returns, so the file list and image sizes are read
    // before then and no image outlives the call.
    QTemporaryDir folder;
    // The default "shots" folder does not exist yet, so the child must create it; the last case of
    // the third test relies on that creation failing.
    if (shots.isEmpty()) shots = folder.filePath("shots");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLMARSH_SNAPSHOT_DIR", shots);
    env.insert("QUILLMARSH_ALERTS_PATH", folder.filePath("alerts.json"));
    // Pointing the config home at the throwaway folder keeps the child's settings out of the
    // user's own.
    env.insert("XDG_CONFIG_HOME", folder.path());
    // Removed rather than set to empty, so passing std::nullopt tests the child's default of every
    // screen.
    if (screens) env.insert("QUILLMARSH_SNAPSHOT_SCREENS", *screens);
    else env.remove("QUILLMARSH_SNAPSHOT_SCREENS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + "/quillmarsh", arguments);
    SnapshotRun run;
    // On time-out the child is killed and reaped, and the run comes back with exit code -1, no
    // files and no standard error.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also reports -1, so a test expecting 0 or 1 fails on it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.said = QString::fromLocal8Bit(process.readAllStandardError());
    run.files = QDir(shots).entryList(QDir::Files, QDir::Name);
    for (const QString &file : run.files)
        run.allAtSnapshotSize &= QImageReader(QDir(shots).filePath(file)).size() == QSize(1440, 900);
    return run;
}

// Kept in name order to match the QDir::Name listing, so it can be compared directly.
const QStringList allTen = {"dashboard.png", "events.png",    "findings.png",  "live.png",  "monitor.png",
                            "network.png",   "processes.png", "reference.png", "setup.png", "sources.png"};

TEST(SnapshotModeTest, EveryScreenOfTheSampleAt1440x900)
{
    const SnapshotRun run = snapshot(std::nullopt);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.files, allTen);
    EXPECT_TRUE(run.allAtSnapshotSize);
}

TEST(SnapshotModeTest, ScreenListPicksExactlyThoseAndAWrongCaseFallsBackToAll)
{
    const SnapshotRun two = snapshot(QStringLiteral("events,sources"));
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.files, (QStringList{"events.png", "sources.png"}));
    EXPECT_TRUE(two.allAtSnapshotSize);

    // Screen names are matched case-sensitively, so "Events" names no screen and the run falls
    // back to all ten.
    const SnapshotRun wrongCase = snapshot(QStringLiteral("Events"));
    EXPECT_EQ(wrongCase.exitCode, 0);
    EXPECT_EQ(wrongCase.files, allTen);
}

// A run always ends. A trail that loads, even one of no records, is photographed as the screens
// show it; when nothing loads, no image is written and the store's own sentence says why.
TEST(SnapshotModeTest, ARunEndsWhetherOrNotATrailLoads)
{
    QTemporaryDir folder;
    const QString empty = ShellFixture::writeTrail(folder, "empty.bsm", {});
    const QString fifo = folder.filePath("fifo.bsm");
    // A named pipe is a path that exists but is no regular file, and the store must refuse it
    // without blocking on a read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct Case {
        const char *name;
        QStringList arguments;
        bool loads;
    } cases[] = {
        {"an empty file", {empty}, true},     {"a missing path", {folder.filePath("missing.bsm")}, false},
        {"a folder", {folder.path()}, false}, {"a named pipe", {fifo}, false},
        {"nothing named", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What the store says of the same files.
        QString sentence = QStringLiteral("No trail to photograph");
        if (!c.arguments.isEmpty()) {
            AuditStore store;
            QList<QUrl> urls;
            for (const QString &path : c.arguments) urls.append(QUrl::fromLocalFile(path));
            const QFuture<void> load = store.open(urls, TrailSource::Kind::file);
            // Opening is asynchronous, so the store's verdict is only read once the future has
            // finished.
            ASSERT_TRUE(waitUntil([&] { return load.isFinished(); }));
            EXPECT_EQ(store.sources().empty(), !c.loads);
            // The child's standard error must contain this exact text, which ties its message to
            // the store's own.
            sentence = store.lastError();
        }
        const SnapshotRun run = snapshot(QStringLiteral("events"), c.arguments, 30000);
        EXPECT_EQ(run.exitCode, c.loads ? 0 : 1);
        EXPECT_EQ(run.files, c.loads ? QStringList{"events.png"} : QStringList());
        // Trivially true when nothing loads, since no file is then written.
        EXPECT_TRUE(run.allAtSnapshotSize);
        if (!c.loads) {
            ASSERT_FALSE(sentence.isEmpty());
            EXPECT_TRUE(run.said.contains(sentence)) << run.said.toStdString();
        }
    }

    // A trail loaded, but the images have nowhere to go: that is no success either.
    const SnapshotRun nowhere = snapshot(QStringLiteral("events"), {empty}, 30000, empty + "/shots");
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_TRUE(nowhere.said.contains("Could not make the folder " + empty + "/shots.")) << nowhere.said.toStdString();
}

// In process: a start while a run is active is ignored, so the run captures once and ends once.
TEST(SnapshotModeTest, AStartDuringARunIsIgnored)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    FakeNotificationCenter notifications;
    FakeLoginItem login;
    FakeDockBadge badge;
    AppServices services({&notifications, &login, &badge, &settings});
    MainWindow window({&services.store(), &services.live(), &services.alerts()});
    window.show();
    // Set in this process because Snapshotter reads them here, not in a child.
    qputenv("QUILLMARSH_SNAPSHOT_DIR", folder.filePath("shots").toUtf8());
    qputenv("QUILLMARSH_SNAPSHOT_SCREENS", "events,monitor");

    std::vector<int> endings;
    const QFuture<void> load = services.store().open(
        {QUrl::fromLocalFile(ShellFixture::writeTrail(folder, "incident.bsm", ShellFixture::incidentTrail()))},
        TrailSource::Kind::file);
    Snapshotter::run(services, {load}, [&](int status) { endings.push_back(status); });
    EXPECT_TRUE(Snapshotter::isRunning());
    // The second start comes while the first is active; its callback must never run, so endings
    // holds one entry.
    Snapshotter::run(services, {load}, [&](int status) { endings.push_back(status); });
    EXPECT_TRUE(waitUntil([&] { return !Snapshotter::isRunning(); }, guardLimitMs));
    // Lets any callback still queued be delivered before the endings are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(endings, std::vector<int>{0});
    EXPECT_EQ(QDir(folder.filePath("shots")).entryList(QDir::Files, QDir::Name),
              (QStringList{"events.png", "monitor.png"}));
    // The run leaves the window at the snapshot size.
    EXPECT_EQ(window.size(), QSize(1440, 900));

    // The run picked the root execution with a signing identity, and selected the critical alert
    // it raised, if any, without notifying.
    const std::optional<int64_t> selected = services.store().selectedRecordID();
    ASSERT_TRUE(selected);
    EXPECT_EQ(services.store().record(*selected)->event, 23);
    // Alerts stay muted after the run, which is why no notification was added.
    EXPECT_TRUE(services.alerts().muted());
    EXPECT_TRUE(notifications.added.empty());
    qunsetenv("QUILLMARSH_SNAPSHOT_DIR");
    qunsetenv("QUILLMARSH_SNAPSHOT_SCREENS");
}

// A picture waits for every result still to come back: a view's rows derived late are in it.
TEST(SnapshotModeTest, APictureWaitsForTheResultsStillToCome)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    FakeNotificationCenter notifications;
    FakeLoginItem login;
    FakeDockBadge badge;
    AppServices services({&notifications, &login, &badge, &settings});
    MainWindow window({&services.store(), &services.live(), &services.alerts()});
    window.show();
    const QString shots = folder.filePath("shots");
    qputenv("QUILLMARSH_SNAPSHOT_DIR", shots.toUtf8());
    qputenv("QUILLMARSH_SNAPSHOT_SCREENS", "events");

    const QFuture<void> load = services.store().open(
        {QUrl::fromLocalFile(ShellFixture::writeTrail(folder, "incident.bsm", ShellFixture::incidentTrail()))},
        TrailSource::Kind::file);
    std::optional<int> ended;
    Snapshotter::run(services, {load}, [&](int status) { ended = status; });
    // Waits until the run has switched the store to the events screen, so the late work below
    // begins during that screen.
    ASSERT_TRUE(waitUntil([&] { return services.store().screen() == Screen::events; }, guardLimitMs));

    // Work that ends well after the screen would have settled.
    QSemaphore going;
    std::optional<bool> photographedBefore;
    QObject receiver;
    // The job blocks on the semaphore until it is released; its completion, delivered through the
    // receiver, records whether the image already existed.
    Background::run(
        &receiver, [&] { going.acquire(); },
        [&] { photographedBefore = QFile::exists(QDir(shots).filePath("events.png")); });
    // Twice the settle time, so a run that did not wait for outstanding results would already have
    // captured and ended.
    QDeadlineTimer settled(2 * Snapshotter::settleMs);
    waitUntil([&] { return settled.hasExpired(); }, 4 * Snapshotter::settleMs);
    EXPECT_FALSE(ended);
    // Only now can the background job finish and its result come back.
    going.release();

    ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }, guardLimitMs));
    // False shows the image was written after the late result arrived, not before.
    EXPECT_EQ(photographedBefore, false);
    EXPECT_EQ(*ended, 0);
    EXPECT_TRUE(QFile::exists(QDir(shots).filePath("events.png")));
    qunsetenv("QUILLMARSH_SNAPSHOT_DIR");
    qunsetenv("QUILLMARSH_SNAPSHOT_SCREENS");
}

} // namespace
