/*
 * Tests how AuditStore loads BSM audit trails into numbered sources and records: plain files, the
 * bundled sample, and system trails copied through an elevation program. Each test writes
 * generated trail bytes into a temporary folder and calls open, openSample or loadSystemTrails. It
 * then waits on the returned future and on the store's filter pass, and checks sources, record
 * ids, lastError, the loading message and isLoading. Source and record ids are expected to come
 * from counters that run on across loads and closeAll. Table-driven tests build a fresh store per
 * case so one case's error or counters cannot leak into the next.
 */
#include "Store/AuditStore.h"

#include "Engine/BSM/UserResolver.h"
#include "Platform/Elevation.h"
#include "Engine/Support/Resources.h"
#include "support/FakeElevation.h"
#include "support/QtTestSupport.h"
#include "support/TrailBuilder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray asQByteArray(const TestBSM::Bytes &bytes)
{
    // Reinterprets the bytes as chars without conversion; the size is cast because QByteArray
    // takes a qsizetype.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Keeps store order, so the result can be compared directly with a contiguous run built by
// sequence().
std::vector<int64_t> recordIDs(const AuditStore &store, int64_t source)
{
    std::vector<int64_t> out;
    for (const AuditRecord &r : store.records())
        if (r.source == source) out.push_back(r.id);
    return out;
}

// Inclusive at both ends: sequence(4, 5) gives {4, 5}, and first > last gives an empty vector.
std::vector<int64_t> sequence(int64_t first, int64_t last)
{
    std::vector<int64_t> out;
    for (int64_t id = first; id <= last; ++id) out.push_back(id);
    return out;
}

// Messages are emitted at most every quarter second while a load runs, and once at its end: what
// was seen is the full sequence less some of its middle.
void expectMessages(const std::vector<std::string> &seen, const std::vector<std::string> &all)
{
    // Asserted first because front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), all.front());
    EXPECT_EQ(seen.back(), all.back());
    // Each search starts just past the previous match, so seen messages must keep the order of
    // all; a message seen twice needs two copies in all.
    auto next = all.begin();
    for (const std::string &message : seen) {
        next = std::find(next, all.end(), message);
        ASSERT_NE(next, all.end()) << message << " out of order or not expected";
        ++next;
    }
}

// Public, so that the case tables' set-up functions can reach it.
class AuditStoreLoadingTest : public ::testing::Test {
public:
    // Truncate lets table cases rewrite the same name, such as one.bsm, without leftover bytes;
    // the returned local-file URL is what open() takes.
    QUrl write(const QString &name, const TestBSM::Bytes &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        return url(name);
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    std::string path(const QString &name) const { return dir.filePath(name).toStdString(); }

    // Waits for the load and the filter pass that follows its rebuild.
    static void settle(AuditStore &store, const QFuture<void> &load)
    {
        // Only this wait is bounded by guardLimitMs; the filter wait uses waitUntil's default
        // limit.
        ASSERT_TRUE(waitUntil([&] { return load.isFinished(); }, guardLimitMs));
        ASSERT_TRUE(waitUntil([&] { return !store.isFiltering(); }));
    }

    ~AuditStoreLoadingTest() override
    {
        // Only the named-pipe case opens idleWriter, so the -1 default skips the close.
        if (idleWriter >= 0) ::close(idleWriter);
    }

    QTemporaryDir dir;
    AuditStore store;
    int idleWriter = -1; // a writer end of a named pipe that never writes
};

TEST_F(AuditStoreLoadingTest, FilesBecomeSourcesWithConsecutiveIds)
{
    // A file token leads a, so its byte count includes the token while its record count stays 3
    // and the token's name shows up in fileTokens.
    TestBSM::Bytes a = TestBSM::Token::file(1700000000, 0, "20231114221320.not_terminated");
    const TestBSM::Bytes records = TestBSM::openReadRecords(3, 1700000100);
    a.insert(a.end(), records.begin(), records.end());
    const TestBSM::Bytes b = TestBSM::openReadRecords(2, 1700000000);
    const QList<QUrl> urls = {write("a.bsm", a), write("b.bsm", b)};

    std::vector<std::string> messages;
    std::vector<bool> loading;
    // Connected before open so the first message and the change to true are both captured.
    QObject::connect(&store, &AuditStore::loadingMessageChanged, [&] { messages.push_back(store.loadingMessage()); });
    QObject::connect(&store, &AuditStore::isLoadingChanged, [&] { loading.push_back(store.isLoading()); });
    settle(store, store.open(urls, TrailSource::Kind::file));

    expectMessages(messages, {"Reading a.bsm…", "Reading b.bsm…", "Analysing 5 records…"});
    // One load of two files toggles isLoading once each way, not once per file.
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_TRUE(store.lastError().isEmpty());
    ASSERT_EQ(store.sources().size(), 2u);
    const TrailSource &first = store.sources()[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.name, "a.bsm");
    EXPECT_EQ(first.path, path("a.bsm"));
    EXPECT_EQ(first.kind, TrailSource::Kind::file);
    EXPECT_EQ(first.bytes, int64_t(a.size()));
    EXPECT_EQ(first.recordCount, 3);
    // first and last come from the records' times, not from the file token's earlier time.
    EXPECT_EQ(first.first, 1700000100.0);
    EXPECT_EQ(first.last, 1700000102.0);
    EXPECT_TRUE(first.issues.empty());
    EXPECT_EQ(first.fileTokens, std::vector<std::string>{"20231114221320.not_terminated"});
    EXPECT_EQ(store.sources()[1].id, 2);
    EXPECT_EQ(store.sources()[1].recordCount, 2);
    // Ids run on across files: a takes records 1–3 and b 4–5, leaving the counters at source 3 and
    // record 6.
    EXPECT_EQ(recordIDs(store, 1), sequence(1, 3));
    EXPECT_EQ(recordIDs(store, 2), sequence(4, 5));
    EXPECT_EQ(store.filtered().size(), 5u);
    EXPECT_EQ(store.nextSourceID(), 3);
    EXPECT_EQ(store.nextRecordID(), 6);
}

TEST_F(AuditStoreLoadingTest, OverlappingLoadsKeepIdsDistinct)
{
    const QUrl a = write("a.bsm", TestBSM::openReadRecords(4, 1700000000));
    const QUrl b = write("b.bsm", TestBSM::openReadRecords(3, 1700000000));
    // The second open starts before the first has finished; the expected ids still give a records
    // 1–4 and b 5–7 with no overlap.
    const QFuture<void> first = store.open({a}, TrailSource::Kind::file);
    const QFuture<void> second = store.open({b}, TrailSource::Kind::file);
    settle(store, first);
    settle(store, second);

    ASSERT_EQ(store.sources().size(), 2u);
    EXPECT_EQ(recordIDs(store, 1), sequence(1, 4));
    EXPECT_EQ(recordIDs(store, 2), sequence(5, 7));
    EXPECT_EQ(store.records().size(), 7u);
}

// A file that cannot be read between two good ones: it takes no id, its sentence names it, a
// later good file does not clear that, and the rebuild still covers the good ones.
TEST_F(AuditStoreLoadingTest, AnUnreadableFileIsSkippedAndNamed)
{
    const struct Case {
        const char *name;
        std::function<QUrl(AuditStoreLoadingTest &)> make;
        const char *error;
    } cases[] = {
        {"missing file", [](AuditStoreLoadingTest &t) { return t.url("gone.bsm"); },
         "Couldn't read gone.bsm: No such file or directory"},
        {"folder",
         [](AuditStoreLoadingTest &t) {
             // A directory must be refused by the store rather than read.
             QDir(t.dir.path()).mkdir("folder");
             return t.url("folder");
         },
         "Couldn't read folder: Is a directory"},
        {"not a local file", [](AuditStoreLoadingTest &) { return QUrl("https://example.org/trails/x.bsm"); },
         "Couldn't read x.bsm: Protocol not supported"},
        // Neither waits for a writer: the store would stay on "Reading …" for ever.
        {"named pipe with an idle writer",
         [](AuditStoreLoadingTest &t) {
             EXPECT_EQ(::mkfifo(t.path("busy-pipe").c_str(), 0600), 0);
             // Read-write with O_NONBLOCK returns at once and leaves a writer end open for the
             // fixture's lifetime; the destructor closes it.
             t.idleWriter = ::open(t.path("busy-pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
             EXPECT_GE(t.idleWriter, 0);
             return t.url("busy-pipe");
         },
         "Couldn't read busy-pipe: Not a regular file"},
        {"named pipe without a writer",
         [](AuditStoreLoadingTest &t) {
             // No writer exists, so an ordinary open for reading would block; the store must
             // refuse it by type.
             EXPECT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
             return t.url("pipe");
         },
         "Couldn't read pipe: Not a regular file"},
        // Endless: read to its end it would take all memory.
        {"character device", [](AuditStoreLoadingTest &) { return QUrl::fromLocalFile("/dev/zero"); },
         "Couldn't read zero: Not a regular file"},
        // Sparse, so it takes no disk; larger than the machine's memory, so it cannot be held.
        {"larger than memory",
         [](AuditStoreLoadingTest &t) {
             const QUrl u = t.write("huge.bsm", {});
             // Physical memory in bytes is pages times page size; one byte more means, for 16 GiB
             // of memory, a sparse file of 16 GiB plus one byte.
             const uint64_t memory = uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGESIZE));
             EXPECT_EQ(::truncate(t.path("huge.bsm").c_str(), off_t(memory + 1)), 0);
             return u;
         },
         "Couldn't read huge.bsm: Cannot allocate memory"},
    };
    // Each case gets its own store; the fixture's store is not used here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AuditStore store;
        // The read's own guard, as where the free memory cannot be learnt beforehand.
        store.setMemoryProbe([] { return std::nullopt; });
        // The failing URL sits between two good files, so the expected ids show two.bsm taking
        // source 2 and records 3–5: the failure consumes neither counter.
        const QList<QUrl> urls = {write("one.bsm", TestBSM::openReadRecords(2, 1700000000)), c.make(*this),
                                  write("two.bsm", TestBSM::openReadRecords(3, 1700000010))};
        settle(store, store.open(urls, TrailSource::Kind::file));

        EXPECT_EQ(store.lastError().toStdString(), c.error);
        ASSERT_EQ(store.sources().size(), 2u);
        EXPECT_EQ(store.sources()[0].name, "one.bsm");
        EXPECT_EQ(store.sources()[1].name, "two.bsm");
        EXPECT_EQ(store.sources()[1].id, 2);
        EXPECT_EQ(recordIDs(store, 2), sequence(3, 5));
        EXPECT_EQ(store.records().size(), 5u);
        // The message ends on the analysing step of the good files, not on the error.
        EXPECT_EQ(store.loadingMessage(), "Analysing 5 records…");
        EXPECT_FALSE(store.isLoading());
    }
}

TEST_F(AuditStoreLoadingTest, TheLastFailureWins)
{
    // Neither file exists; only the second failure's sentence remains, the counters stay at 1, and
    // the message still reaches "Analysing 0 records…".
    settle(store, store.open({url("first.bsm"), url("second.bsm")}, TrailSource::Kind::file));
    EXPECT_EQ(store.lastError().toStdString(), "Couldn't read second.bsm: No such file or directory");
    EXPECT_TRUE(store.sources().empty());
    EXPECT_EQ(store.nextSourceID(), 1);
    EXPECT_EQ(store.nextRecordID(), 1);
    EXPECT_EQ(store.loadingMessage(), "Analysing 0 records…");
}

// Only a file that gave no record but did give issues is called out; it is kept as a source.
TEST_F(AuditStoreLoadingTest, FilesWithoutRecords)
{
    // Two stray bytes before one valid record: the source gives a record and issues, and since a
    // record was read no error is set.
    TestBSM::Bytes damagedThenRecord = {'?', '?'};
    const TestBSM::Bytes one = TestBSM::openReadRecords(1, 1700000000);
    damagedThenRecord.insert(damagedThenRecord.end(), one.begin(), one.end());
    const std::string text = "hello, this is not a trail\n";

    const struct Case {
        const char *name;
        std::function<QUrl(AuditStoreLoadingTest &)> make;
        int64_t records;
        bool issues;
        std::optional<std::string> error;
    } cases[] = {
        {"text file",
         [&](AuditStoreLoadingTest &t) {
             // The text's first byte, 'h', is the 0x68 that the expected sentence quotes.
             return t.write("notes.txt", {text.begin(), text.end()});
         },
         0, true,
         "notes.txt doesn't look like a BSM audit trail (unexpected byte 0x68 outside a record; resynchronising)."},
        {"empty file", [](AuditStoreLoadingTest &t) { return t.write("empty.bsm", {}); }, 0, false, std::nullopt},
        {"damage before a record", [&](AuditStoreLoadingTest &t) { return t.write("damaged.bsm", damagedThenRecord); },
         1, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AuditStore store;
        settle(store, store.open({c.make(*this)}, TrailSource::Kind::file));

        // value_or("") makes a case without an error expect an empty lastError.
        EXPECT_EQ(store.lastError().toStdString(), c.error.value_or(""));
        ASSERT_EQ(store.sources().size(), 1u);
        EXPECT_EQ(store.sources()[0].recordCount, c.records);
        EXPECT_EQ(!store.sources()[0].issues.empty(), c.issues);
        EXPECT_EQ(store.records().size(), size_t(c.records));
        EXPECT_FALSE(store.isLoading());
    }
}

TEST_F(AuditStoreLoadingTest, OpeningNothingDoesNothing)
{
    QSignalSpy loading(&store, &AuditStore::isLoadingChanged);
    // An empty list returns an already finished future without emitting isLoadingChanged or
    // setting a message.
    const QFuture<void> load = store.open({}, TrailSource::Kind::file);
    EXPECT_TRUE(load.isFinished());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(store.loadingMessage(), "");
}

TEST_F(AuditStoreLoadingTest, OpeningAfterCloseAllContinuesTheIds)
{
    settle(store, store.open({write("a.bsm", TestBSM::openReadRecords(3, 1700000000))}, TrailSource::Kind::file));
    // closeAll drops the sources but not the counters, so b becomes source 2 with records 4–5
    // after a took 1–3.
    store.closeAll();
    settle(store, store.open({write("b.bsm", TestBSM::openReadRecords(2, 1700000000))}, TrailSource::Kind::file));

    ASSERT_EQ(store.sources().size(), 1u);
    EXPECT_EQ(store.sources()[0].id, 2);
    EXPECT_EQ(recordIDs(store, 2), sequence(4, 5));
}

TEST_F(AuditStoreLoadingTest, AnalysingMessageGroupsDigitsByTheLocale)
{
    const QUrl big = write("big.bsm", TestBSM::openReadRecords(1234, 1700000000));
    const struct {
        const char *name;
        QLocale locale;
        const char *message;
    } cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "Analysing 1,234 records…"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "Analysing 1.234 records…"},
        {"C", QLocale::c(), "Analysing 1234 records…"},
    };
    // setDefault is process-wide, so the locale in force before the loop is restored after it for
    // later tests.
    const QLocale before;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the store is built; the count 1234 is expected as "1,234", "1.234" and
        // ungrouped "1234" in turn.
        QLocale::setDefault(c.locale);
        AuditStore store;
        settle(store, store.open({big}, TrailSource::Kind::file));
        EXPECT_EQ(store.loadingMessage(), c.message);
    }
    QLocale::setDefault(before);
}

TEST_F(AuditStoreLoadingTest, TheSampleOpensAsOftenAsAsked)
{
    ASSERT_FALSE(Resources::path("sample.bsm").empty());
    // The uid is seeded with another name; the check at the end expects loading the sample to
    // replace it.
    UserResolver::shared().seed(7501, "someone else");
    settle(store, store.openSample());
    settle(store, store.openSample());

    EXPECT_TRUE(store.lastError().isEmpty());
    ASSERT_EQ(store.sources().size(), 2u);
    const int64_t count = store.sources()[0].recordCount;
    EXPECT_GT(count, 0);
    for (const TrailSource &source : store.sources()) {
        EXPECT_EQ(source.kind, TrailSource::Kind::sample);
        EXPECT_EQ(source.name, "sample.bsm");
        EXPECT_EQ(source.path, Resources::path("sample.bsm"));
        EXPECT_TRUE(source.issues.empty());
    }
    EXPECT_EQ(recordIDs(store, 1).front(), 1);
    EXPECT_EQ(recordIDs(store, 2).front(), count + 1);
    // The second copy continues where the first stopped: with count 10, ids 1–10 and 11–20, and
    // the next id is 21.
    EXPECT_EQ(store.nextRecordID(), 2 * count + 1);
    EXPECT_EQ(UserResolver::shared().name(7501), "orvik");
}

TEST_F(AuditStoreLoadingTest, AMissingSampleIsReported)
{
    QTemporaryDir empty;
    // An empty resource directory makes the sample lookup fail; the setting is reset right after
    // the call, because the failure is reported before openSample returns.
    Resources::setDirectory(empty.path().toStdString());
    QSignalSpy loading(&store, &AuditStore::isLoadingChanged);
    const QFuture<void> load = store.openSample();
    Resources::setDirectory("");

    // A finished future, no isLoading signal and no sources show the load never started.
    EXPECT_TRUE(load.isFinished());
    EXPECT_EQ(store.lastError().toStdString(), "The sample trail is missing from the app bundle.");
    EXPECT_EQ(loading.count(), 0);
    EXPECT_TRUE(store.sources().empty());
}

// The system trails through the stand-in for pkexec, copying into a private temporary directory.
class SystemTrailLoadingTest : public AuditStoreLoadingTest, public FakeSystemTrails {
public:
    SystemTrailLoadingTest() : FakeSystemTrails("tmp") {}
};

TEST_F(SystemTrailLoadingTest, CopiesAreOpenedInNameOrder)
{
    // Trails are added in reverse name order, so the expected messages and source order show the
    // store sorting by name.
    addTrail("20240102000000.20240103000000", asQByteArray(TestBSM::openReadRecords(2, 1704153600)));
    addTrail("20240101000000.20240102000000", asQByteArray(TestBSM::openReadRecords(3, 1704067200)));
    useAuthorisingFake();
    std::vector<std::string> messages;
    QObject::connect(&store, &AuditStore::loadingMessageChanged, [&] { messages.push_back(store.loadingMessage()); });
    settle(store, store.loadSystemTrails());

    expectMessages(messages, {"Waiting for administrator authorisation…", "Reading 20240101000000.20240102000000…",
                              "Reading 20240102000000.20240103000000…", "Analysing 5 records…"});
    EXPECT_TRUE(store.lastError().isEmpty());
    EXPECT_FALSE(store.isLoading());
    ASSERT_EQ(store.sources().size(), 2u);
    // Exactly one copy folder is expected under the temporary folder, and each source's path
    // points into it.
    const QStringList folders = copyFolders();
    ASSERT_EQ(folders.size(), 1);
    const std::string folder = QDir(temporary).filePath(folders[0]).toStdString();
    EXPECT_EQ(store.sources()[0].name, "20240101000000.20240102000000");
    EXPECT_EQ(store.sources()[0].path, folder + "/20240101000000.20240102000000");
    EXPECT_EQ(store.sources()[0].kind, TrailSource::Kind::system);
    EXPECT_EQ(store.sources()[0].recordCount, 3);
    EXPECT_EQ(store.sources()[1].name, "20240102000000.20240103000000");
    EXPECT_EQ(store.sources()[1].kind, TrailSource::Kind::system);
    EXPECT_EQ(store.records().size(), 5u);
}

// A dismissed dialog leaves an earlier error standing and the waiting text in place; other
// failures replace it with their own sentence (the system's, for a launch or folder failure).
TEST_F(SystemTrailLoadingTest, FailuresEndTheLoad)
{
    const struct {
        const char *name;
        std::function<void(SystemTrailLoadingTest &)> fake;
        std::string error; // the whole sentence, or its end after "…"
    } cases[] = {
        {"dialog dismissed", [](SystemTrailLoadingTest &t) { t.useFake("exit 126"); }, "an earlier error"},
        {"authorisation refused",
         [](SystemTrailLoadingTest &t) {
             // The fake writes to stderr and exits 127; the expected error is that stderr line.
             t.useFake("echo 'Error executing command as another user: Not authorized' >&2; exit 127");
         },
         "Error executing command as another user: Not authorized"},
        {"no trail files", [](SystemTrailLoadingTest &t) { t.useAuthorisingFake(); },
         "/var/audit contains no trail files. Auditing may be disabled — see Audit Setup."},
        {"elevation program missing",
         [](SystemTrailLoadingTest &t) { Elevation::setProgram(t.dir.filePath("no-such-program").toStdString()); },
         "…no-such-program: No such file or directory"},
        {"temporary folder unusable",
         [](SystemTrailLoadingTest &t) {
             // Authorisation succeeds here, so the failure comes only from the copy folder.
             t.useAuthorisingFake();
             // A regular file named plain makes plain/inside a path beneath a file, which fails
             // with the system's "Not a directory".
             QFile(t.dir.filePath("plain")).open(QIODevice::WriteOnly);
             qputenv("TMPDIR", QFile::encodeName(t.dir.filePath("plain/inside")));
         },
         "…: Not a directory"},
    };
    // An expected error starting with this mark is matched only on its remainder, as the start
    // carries a path.
    const std::string ellipsis = "…";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One case replaces TMPDIR, so every case first points it back at the fixture's temporary
        // folder.
        qputenv("TMPDIR", QFile::encodeName(temporary));
        AuditStore store;
        // Preset so the dismissed-dialog case can show the earlier error left standing.
        store.setLastError("an earlier error");
        c.fake(*this);
        settle(store, store.loadSystemTrails());

        const std::string error = store.lastError().toStdString();
        // Suffix match for marked cases, full match otherwise; the actual error is printed on
        // failure.
        if (c.error.starts_with(ellipsis)) EXPECT_TRUE(error.ends_with(c.error.substr(ellipsis.size()))) << error;
        else EXPECT_EQ(error, c.error);
        EXPECT_FALSE(store.isLoading());
        // No case gets as far as reading, so each leaves the waiting text in place.
        EXPECT_EQ(store.loadingMessage(), "Waiting for administrator authorisation…");
        EXPECT_TRUE(store.sources().empty());
    }
}

} // namespace
