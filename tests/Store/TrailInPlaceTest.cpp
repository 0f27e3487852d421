#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailBytes.h"
#include "Store/AuditStore.h"
#include "support/QtTestSupport.h"
#include "support/TrailBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;

// A trail large enough to be used in place, in a folder whose files can be leased.
class InPlaceTrail {
public:
    InPlaceTrail()
        : m_dir(QDir("/dev/shm").exists() ? "/dev/shm/in-place-XXXXXX" : QDir::tempPath() + "/in-place-XXXXXX")
    {
        const TestBSM::Bytes records = TestBSM::openReadRecords(40000, 1700000000);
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

// A process stopped while its trail is emptied cannot answer the lease: the kernel lets the
// writer through after its lease-break time, and the file's pages are gone when the process
// resumes. It reads on, stays up, and closes the trail as changed. Run in a child, which the test
// stops.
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
    std::printf("loaded %zu\n", store.records().size());
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    // What a screen does with the records it holds: read them, past the file's new end.
    uint64_t sum = 0;
    for (const AuditRecord &record : store.records())
        for (const uint8_t byte : record.raw()) sum += byte;
    ASSERT_TRUE(waitUntil([&] { return store.sources().empty() && !store.lastError().isEmpty(); }, 60000));
    std::printf("read %llu, closed: %s\n", static_cast<unsigned long long>(sum), store.lastError().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace
