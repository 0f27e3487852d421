#include "Engine/Export/EventExporter.h"
#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailBytes.h"
#include "Store/AuditStore.h"
#include "support/LeasableFolder.h"
#include "support/QtTestSupport.h"
#include "support/TrailBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>

namespace {

using namespace std::chrono_literals;

// A trail large enough to be used in place, in a folder whose files can be leased.
class InPlaceTrail {
public:
    // `more` follows the trail's own records.
    explicit InPlaceTrail(const TestBSM::Bytes &more = {})
        : m_dir(QDir("/dev/shm").exists() ? "/dev/shm/in-place-XXXXXX" : QDir::tempPath() + "/in-place-XXXXXX")
    {
        TestBSM::Bytes records = TestBSM::openReadRecords(40000, 1700000000);
        records.insert(records.end(), more.begin(), more.end());
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char *>(records.data()), qint64(records.size()));
    }
    QString path() const { return m_dir.filePath("big.bsm"); }
    QUrl url() const { return QUrl::fromLocalFile(path()); }

private:
    QTemporaryDir m_dir;
};

bool usedInPlace(const AuditStore &store)
{
    if (store.records().empty()) return false;
    const StorageRef &storage = store.records().front().storage();
    return storage && storage->trail() && storage->trail()->mapping();
}

bool loaded(AuditStore &store, const QUrl &url)
{
    const QFuture<void> load = store.open({url}, TrailSource::Kind::file);
    return waitUntil([&] { return load.isFinished(); }, 120000) && !store.records().empty();
}

// When a trail used in place changes before its bytes can be kept, its records are not shown as
// the file's: the source is closed and the user told why.
TEST(TrailInPlace, ASourceWhoseFileChangedUnkeptIsClosed)
{
    ASSERT_TRUE(FileMapping::startWatch({}));
    const InPlaceTrail trail;
    AuditStore store;
    ASSERT_TRUE(loaded(store, trail.url()));
    if (!usedInPlace(store)) GTEST_SKIP() << "not used in place: the folder's file system refuses leases";

    // No copy can be made: the writer is let through once the copy has been tried for a while.
    FileMapping::failCopiesForTesting(1000000, 300ms);
    const int emptied = std::system((": > '" + trail.path().toStdString() + "'").c_str());
    FileMapping::failCopiesForTesting(0, std::nullopt);
    ASSERT_EQ(emptied, 0);

    ASSERT_TRUE(waitUntil([&] { return store.sources().empty() && store.records().empty(); }, 120000));
    EXPECT_EQ(store.lastError().toStdString(), "big.bsm was changed by another program before its records could be "
                                               "kept, so it was closed. Open it again to read it as it is now.");
}

// Gives up every read lease this process holds on `path`, as the kernel does once a writer has
// waited its whole lease-break time; the watch is not told. How many were given up.
int dropLeases(const std::string &path)
{
    int dropped = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) != path) continue;
        const int fd = std::stoi(entry.path().filename().string());
        if (::fcntl(fd, F_GETLEASE) == F_RDLCK && ::fcntl(fd, F_SETLEASE, F_UNLCK) == 0) ++dropped;
    }
    return dropped;
}

// A trail whose lease goes while it is decoded, before the watch has seen it go (neither the
// kernel's signal nor the backstop tells it), is refused by its load, not published to read as
// zeros until the watch finds out.
TEST(TrailInPlace, ALoadRefusesATrailLostBeforeTheWatchSawIt)
{
    ASSERT_TRUE(FileMapping::startWatch({}));
    const InPlaceTrail trail;
    const LeasableFolder folder("in-place-other");
    const std::string other = folder.file("other.bsm");
    ASSERT_TRUE(writeFile(other, pattern(2 << 20, 7)));
    FileMapping::setBackstopForTesting(false);
    const std::shared_ptr<void> backstopAgain(nullptr, [](void *) { FileMapping::setBackstopForTesting(true); });

    AuditStore store;
    std::atomic<bool> once{false};
    std::atomic<int> dropped{-1};
    std::atomic<bool> otherKept{false};
    store.setCheckpointHook([&](LoadPhase phase, bool starting) {
        if (phase != LoadPhase::parse || !starting || once.exchange(true)) return;
        // Another trail's break, answered: the watch has looked at every lease since the trail
        // was mapped, and waits for the next signal.
        const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
        const std::unique_ptr<FileMapping> otherMapping = FileMapping::map(fd);
        ::close(fd);
        if (!otherMapping) return;
        otherKept = std::system((": > '" + other + "'").c_str()) == 0 && otherMapping->isCopy();
        dropped = dropLeases(trail.path().toStdString());
    });
    const QFuture<void> load = store.open({trail.url()}, TrailSource::Kind::file);
    ASSERT_TRUE(waitUntil([&] { return load.isFinished() && !store.isLoading(); }, 120000));
    if (dropped.load() <= 0 && store.sources().size() == 1 && !usedInPlace(store))
        GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
    ASSERT_TRUE(otherKept.load());
    ASSERT_EQ(dropped.load(), 1);

    EXPECT_TRUE(store.sources().empty());
    EXPECT_TRUE(store.records().empty());
    EXPECT_EQ(store.lastError().toStdString(),
              "Couldn't read big.bsm: It was changed by another program while it was being read");
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the application's export does with the filtered records; the failure's sentence, if any.
std::optional<std::string> exportFiltered(const AuditStore &store, const std::string &path)
{
    const RecordSelection &records = store.filtered();
    try {
        Exporter::exportEvents({records.size(), [&](size_t i) -> const AuditRecord & { return records[i]; }},
                               Exporter::Format::csv, path);
    } catch (const Exporter::ExportError &error) {
        return error.what();
    }
    return std::nullopt;
}

// A lost trail's records leave the records, the filtered list, the findings and the statistics as
// soon as the loss is known, not once the rebuild that its removal waits for is done: here the
// removal waits behind the load of another trail (held). An export made before the store knows
// fails, naming the trail, and keeps the earlier file; one made after holds only the kept rows.
TEST(TrailInPlace, ALostTrailsRecordsLeaveAtOnceAndNoExportHoldsThem)
{
    ASSERT_TRUE(FileMapping::startWatch({}));
    // One record in the trail used in place that a rule finds.
    const TestBSM::Bytes finding = TestBSM::TrailRecordBuilder(23, 1700050000)
                                       .subject()
                                       .path("/usr/bin/security")
                                       .execArgs({"security", "dump-keychain"})
                                       .returnValue(0)
                                       .build();
    const struct {
        const char *name;
        size_t keptRecords; // in a trail beside it, read rather than used in place
    } cases[] = {{"alone", 0}, {"beside a kept trail", 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const InPlaceTrail trail(finding);
        QTemporaryDir keptFolder;
        const auto write = [&](const QString &name, size_t records, uint32_t first) {
            const TestBSM::Bytes bytes = TestBSM::openReadRecords(records, first);
            QFile file(keptFolder.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
            return QUrl::fromLocalFile(keptFolder.filePath(name));
        };
        QList<QUrl> urls{trail.url()};
        if (c.keptRecords) urls << write("kept.bsm", c.keptRecords, 1800000000);
        AuditStore store;
        store.setFilterDelay(0ms);
        const QFuture<void> load = store.open(urls, TrailSource::Kind::file);
        ASSERT_TRUE(waitUntil([&] { return load.isFinished() && !store.isFiltering(); }, 120000));
        if (!usedInPlace(store)) GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
        ASSERT_EQ(store.records().size(), 40001 + c.keptRecords);
        ASSERT_FALSE(store.findings().empty());
        const int64_t lostSource = store.sources().front().id;

        const std::string exported = keptFolder.filePath("audit-events.csv").toStdString();
        std::ofstream(exported) << "the earlier export";
        // Another trail's load, held while it reads: the removal waits behind it.
        std::atomic<bool> holding{true}, held{false};
        store.setCheckpointHook([&](LoadPhase phase, bool starting) {
            while (phase == LoadPhase::read && starting && holding) {
                held = true;
                std::this_thread::sleep_for(1ms);
            }
        });
        const QFuture<void> later = store.open({write("later.bsm", 20, 1900000000)}, TrailSource::Kind::file);
        ASSERT_TRUE(waitUntil([&] { return held.load(); }));
        FileMapping::failCopiesForTesting(1000000, 300ms);
        const int emptied = std::system((": > '" + trail.path().toStdString() + "'").c_str());
        FileMapping::failCopiesForTesting(0, std::nullopt);
        ASSERT_EQ(emptied, 0);

        // Lost, and the store not yet told.
        EXPECT_EQ(exportFiltered(store, exported), "Could not write \"" + exported
                                                       + "\": big.bsm was changed by another program before its "
                                                         "records could be kept. Open it again to read it as it is "
                                                         "now.");
        EXPECT_EQ(contents(exported), "the earlier export");

        const bool left = waitUntil(
            [&] {
                return store.records().size() == c.keptRecords && !store.isFiltering()
                       && store.filtered().size() == c.keptRecords;
            },
            60000);
        EXPECT_TRUE(left) << store.records().size() << " records on show";
        EXPECT_FALSE(later.isFinished()) << "the other load is held";
        EXPECT_TRUE(std::none_of(store.records().begin(), store.records().end(),
                                 [&](const AuditRecord &record) { return record.source == lostSource; }));
        EXPECT_TRUE(store.findings().empty());
        EXPECT_EQ(store.stats().total, int64_t(c.keptRecords));
        EXPECT_EQ(exportFiltered(store, exported), std::nullopt);
        const std::string rows = contents(exported);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), std::ptrdiff_t(c.keptRecords + 1))
            << "the header and the kept trail's rows";

        holding = false;
        EXPECT_TRUE(waitUntil([&] { return later.isFinished() && !store.isLoading() && !store.isFiltering(); }, 60000));
        EXPECT_EQ(store.records().size(), c.keptRecords + 20);
        EXPECT_EQ(store.sources().size(), c.keptRecords ? 2u : 1u);
    }
}

// A process stopped while its trail is emptied cannot answer the lease: the kernel lets the
// writer through after its lease-break time, and the file's pages are gone when the process
// resumes. It reads on, stays up, and closes the trail as changed; an export asked for as it
// resumes is refused and leaves the earlier one. Run in a child, which the test stops.
TEST(TrailInPlace, AStoppedProcessResumesWithTheTrailClosedAsChanged)
{
    const InPlaceTrail trail;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMARSH_IN_PLACE_CHILD_TRAIL", trail.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=TrailInPlace.DISABLED_ChildIsStoppedWhileItsTrailChanges"});
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
            child.waitForReadyRead(10);
            output += child.readAllStandardOutput();
            return output.contains("loaded") || output.contains("not in place")
                   || child.state() == QProcess::NotRunning;
        },
        120000))
        << output.toStdString();
    if (output.contains("not in place")) GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
    ASSERT_TRUE(output.contains("loaded")) << output.toStdString();

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGSTOP), 0);
    // Held back for the kernel's whole lease-break time, since nobody answers.
    ASSERT_EQ(std::system((": > '" + trail.path().toStdString() + "'").c_str()), 0);
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGCONT), 0);
    child.write("go\n");

    ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not end";
    output += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("closed: big.bsm was changed by another program")) << output.toStdString();
    EXPECT_TRUE(output.contains("export refused: Could not write \"" + trail.path().toUtf8()
                                + ".csv\": big.bsm was changed by another program before its records could be kept. "
                                  "Open it again to read it as it is now.\n"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("the earlier export kept")) << output.toStdString();
}

// The child's part, run only by the test above.
TEST(TrailInPlace, DISABLED_ChildIsStoppedWhileItsTrailChanges)
{
    const QString path = qEnvironmentVariable("QUILLMARSH_IN_PLACE_CHILD_TRAIL");
    if (path.isEmpty()) GTEST_SKIP() << "run by AStoppedProcessResumesWithTheTrailClosedAsChanged";
    ASSERT_TRUE(FileMapping::startWatch([](const std::string &line) { std::cerr << line << std::endl; }));
    AuditStore store;
    ASSERT_TRUE(loaded(store, QUrl::fromLocalFile(path)));
    if (!usedInPlace(store)) {
        std::printf("not in place\n");
        std::fflush(stdout);
        return;
    }
    const std::string exported = path.toStdString() + ".csv";
    ASSERT_EQ(exportFiltered(store, exported), std::nullopt);
    const std::string earlier = contents(exported);
    std::printf("loaded %zu\n", store.records().size());
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    // Asked for before the store could hear of the loss.
    const std::optional<std::string> refused = exportFiltered(store, exported);
    std::printf("export %s\nthe earlier export %s\n", refused ? ("refused: " + *refused).c_str() : "written",
                contents(exported) == earlier ? "kept" : "replaced");
    std::fflush(stdout);

    // What a screen does with the records it holds: read them, past the file's new end.
    uint64_t sum = 0;
    for (const AuditRecord &record : store.records())
        for (const uint8_t byte : record.raw()) sum += byte;
    ASSERT_TRUE(waitUntil([&] { return store.sources().empty() && !store.lastError().isEmpty(); }, 60000));
    std::printf("read %llu, closed: %s\n", static_cast<unsigned long long>(sum), store.lastError().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace
