// Reading one trail file for a load, and the sentences a load ends with, on their own.

#include "Store/TrailLoad.h"

#include "Engine/Support/FileError.h"
#include "Store/NativePath.h"
#include "support/TrailBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <stdexcept>

namespace {

// Writes the bytes to `name` in the folder and returns its path; the unnamed stream is closed at
// the end of the statement, so the file is whole before any test opens it.
std::string write(const QTemporaryDir &dir, const char *name, const TestBSM::Bytes &bytes)
{
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A local file is opened by its bytes and named by their text; any other URL has no file to open.
TEST(TrailLoad, LocatesWhatAURLNames)
{
    // `native` is what the file is opened by and is empty when no local file exists, while `path`
    // and `name` are text for showing; in the second case the name's text differs from the native
    // bytes because those bytes are not valid UTF-8.
    const struct Case {
        QUrl url;
        std::optional<std::string> native;
        std::string path, name;
    } cases[] = {
        {QUrl::fromLocalFile("/var/audit/a b.bsm"), "/var/audit/a b.bsm", "/var/audit/a b.bsm", "a b.bsm"},
        {NativePath::toUrl("/tmp/r\xE9sum\xE9.bsm"), "/tmp/r\xE9sum\xE9.bsm", "/tmp/r\xE9sum\xE9.bsm",
         "r\xEF\xBF\xBDsum\xEF\xBF\xBD.bsm"},
        {QUrl("ftp://archive/trails/y.bsm"), std::nullopt, "/trails/y.bsm", "y.bsm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // The ftp case still yields a path and name from the URL, only without anything to open.
        const TrailLoad::Location location = TrailLoad::locate(c.url);
        EXPECT_EQ(location.native, c.native);
        EXPECT_EQ(location.path, c.path);
        EXPECT_EQ(location.name, c.name);
    }
}

// One size per entry, in order: the written file gives its byte count, while a missing path and an
// absent native path both give 0 rather than failing.
TEST(TrailLoad, SizesAreZeroForWhatCannotBeOpened)
{
    QTemporaryDir dir;
    const std::string path = write(dir, "a.bsm", TestBSM::openReadRecords(3));
    const std::vector<int64_t> sizes = TrailLoad::sizes({path, path + ".gone", std::nullopt});
    EXPECT_EQ(sizes, (std::vector<int64_t>{int64_t(TestBSM::openReadRecords(3).size()), 0, 0}));
    // A negative size expects no peak; 1000 bytes expect 3000, three times the file.
    EXPECT_EQ(TrailLoad::expectedPeak(-1), 0u);
    EXPECT_EQ(TrailLoad::expectedPeak(1000), 3000u);
}

// A read never throws: how it ended is in what it gives, and a read that did not finish keeps no
// records.
TEST(TrailLoad, AReadSaysHowItEnded)
{
    QTemporaryDir dir;
    const TestBSM::Bytes bytes = TestBSM::openReadRecords(5);
    const std::string path = write(dir, "a.bsm", bytes);
    Parallel::Pool pool(2);
    // Which of a Loaded's outcome fields a case expects: records, `error`, `outOfRoom` or
    // `failure`.
    enum class Ended { decoded, error, guard, failure };
    const struct Case {
        const char *name;
        std::optional<std::string> native;
        LoadControl::Hook hook;
        bool cancelled;
        Ended ended;
        int error;
    } cases[] = {
        {"decoded", path, {}, false, Ended::decoded, 0},
        {"not there", path + ".gone", {}, false, Ended::error, ENOENT},
        {"not a local file", std::nullopt, {}, false, Ended::error, EPROTONOSUPPORT},
        {"an allocation that failed while decoding", path,
         [](LoadPhase phase, bool) {
             // A bad_alloc from the hook during parsing must come back in `failure`, not escape
             // read.
             if (phase == LoadPhase::parse) throw std::bad_alloc();
         },
         false, Ended::failure, 0},
        {"cancelled", path, {}, true, Ended::failure, 0},
        {"the guard", path,
         [](LoadPhase phase, bool starting) {
             // Thrown only as parsing starts, so the guard's refusal lands in `outOfRoom` with no
             // errno.
             if (phase == LoadPhase::parse && starting) throw OutOfRoom(900, 800);
         },
         false, Ended::guard, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cancelling before read makes it end as a failure with no bytes counted.
        LoadControl control({}, {}, c.hook);
        if (c.cancelled) control.cancel();
        // Every case, even a missing or non-local file, gets a Loaded back rather than null or an
        // exception.
        const std::shared_ptr<TrailLoad::Loaded> loaded = TrailLoad::read(c.native, pool, control);
        ASSERT_TRUE(loaded);
        // Only a finished decode keeps its five records; every other ending keeps none.
        EXPECT_EQ(loaded->trail.records.size(), c.ended == Ended::decoded ? 5u : 0u);
        EXPECT_EQ(loaded->error, c.error);
        EXPECT_EQ(loaded->outOfRoom.has_value(), c.ended == Ended::guard);
        EXPECT_EQ(bool(loaded->failure), c.ended == Ended::failure);
        // Its size, once it was read.
        EXPECT_EQ(loaded->bytes, c.error == 0 && !c.cancelled ? int64_t(bytes.size()) : 0);
    }
}

// Why a file is refused alone. Stopped by the guard, it needs what it held then, with the part
// that grows with the bytes decoded carried on to the whole file; the buffer and the records'
// slots were taken at once and are not carried on.
TEST(TrailLoad, ARefusalCarriesWhatTheDecodeTookOnToTheWholeFile)
{
    // Builds a Loaded stopped by the guard while holding `taken`, with 1,000,000 available. In the
    // quarter-decoded case the expected 10,500,000 is 4,500,000 taken at once (4,000,000 bytes
    // plus 500,000 announced) plus the other 1,500,000 times four (4,000,000 bytes over 1,000,000
    // decoded). With nothing decoded, `taken` stays 6,000,000. Holding 3,000,000, below the
    // 4,500,000 taken at once, leaves nothing to scale, so 3,000,000 is used as it is.
    const auto stopped = [](uint64_t taken, int64_t bytes, uint64_t decoded, uint64_t announced) {
        TrailLoad::Loaded loaded;
        loaded.outOfRoom = OutOfRoom(taken, 1000000);
        loaded.bytes = bytes;
        loaded.decoded = decoded;
        loaded.announced = announced;
        return loaded;
    };
    // Only an errno is set, so the refusal names the file and the errno's text; a default Loaded
    // refuses with an empty string.
    TrailLoad::Loaded unreadable;
    unreadable.error = EACCES;
    const struct Case {
        const char *name;
        TrailLoad::Loaded loaded;
        std::string refusal;
    } cases[] = {
        {"a quarter decoded", stopped(6000000, 4000000, 1000000, 500000),
         TrailLoad::roomSentence("Couldn't read", "a.bsm", 10500000, 1000000).toStdString()},
        {"before decoding", stopped(6000000, 4000000, 0, 0),
         TrailLoad::roomSentence("Couldn't read", "a.bsm", 6000000, 1000000).toStdString()},
        {"holding less than it took at once", stopped(3000000, 4000000, 1000000, 500000),
         TrailLoad::roomSentence("Couldn't read", "a.bsm", 3000000, 1000000).toStdString()},
        {"unreadable", unreadable, "Couldn't read a.bsm: " + FileError::text(EACCES)},
        {"decoded", TrailLoad::Loaded(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrailLoad::refusal(c.loaded, "a.bsm").toStdString(), c.refusal);
    }
}

TEST(TrailLoad, TheSentencesALoadEndsWith)
{
    // Bytes are shown as decimal gigabytes with one decimal: 6,100,000,000 gives 6.1 GB and
    // 2,000,000,000 gives 2.0 GB.
    EXPECT_EQ(TrailLoad::roomSentence("Couldn't read", "a.bsm", 6100000000, 2000000000).toStdString(),
              "Couldn't read a.bsm: loading it needs about 6.1 GB of memory, and 2.0 GB is available");

    // bad_alloc and length_error both take the caller's memory text, another std::exception gives
    // its what(), and a thrown non-exception such as 42 gives a fixed phrase.
    const struct Case {
        std::exception_ptr failure;
        const char *sentence;
    } failures[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Couldn't import b.bsm: not enough memory"},
        {std::make_exception_ptr(std::length_error("cannot create std::vector larger than max_size()")),
         "Couldn't import b.bsm: not enough memory"},
        {std::make_exception_ptr(std::runtime_error("the disk went away")), "Couldn't import b.bsm: the disk went away"},
        {std::make_exception_ptr(42), "Couldn't import b.bsm: an unknown failure"},
    };
    for (const Case &c : failures)
        EXPECT_EQ(TrailLoad::failureSentence("Couldn't import", "b.bsm", c.failure, "not enough memory").toStdString(),
                  c.sentence);

    // With no records and no issues there is nothing to doubt.
    BSMParser::TrailResult trail;
    EXPECT_TRUE(TrailLoad::doubt(trail, "c.bsm").isEmpty()) << "an empty file";
    // Issues without records make a doubt that quotes the issue's message.
    trail.issues.push_back({Uuid(), 0, "no header token"});
    EXPECT_EQ(TrailLoad::doubt(trail, "c.bsm").toStdString(),
              "c.bsm doesn't look like a BSM audit trail (no header token).");
    // Once records exist, the same issue no longer raises a doubt.
    trail.records = BSMParser::parse(TestBSM::openReadRecords(1), 0, 0, false).records;
    EXPECT_TRUE(TrailLoad::doubt(trail, "c.bsm").isEmpty()) << "a trail with records and issues";
}

// A decoded trail gives its source what describes it; its records stay for the store to number.
TEST(TrailLoad, ADecodedTrailMakesItsSource)
{
    // One issue kept but 40 counted, so the source must report the count, not the list's length.
    BSMParser::TrailResult trail = BSMParser::parse(TestBSM::openReadRecords(3), 0, 0, false);
    trail.issues = {{Uuid(), 12, "unexpected token"}};
    trail.issueCount = 40;
    trail.fileTokens = {{1, "20240101000000.not_terminated"}};
    // The source takes the kind, names, byte count (77 here) and file tokens' text; the trail's
    // three records are left in place for the store to number.
    const TrailSource source = TrailLoad::source(TrailSource::Kind::system, "x.bsm", "/var/audit/x.bsm", 77, trail);
    EXPECT_EQ(source.kind, TrailSource::Kind::system);
    EXPECT_EQ(source.name, "x.bsm");
    EXPECT_EQ(source.path, "/var/audit/x.bsm");
    EXPECT_EQ(source.bytes, 77);
    EXPECT_EQ(source.issues.total(), 40);
    ASSERT_EQ(source.issues.kept().size(), 1u);
    EXPECT_EQ(source.issues.kept()[0].message, "unexpected token");
    EXPECT_EQ(source.fileTokens, std::vector<std::string>{"20240101000000.not_terminated"});
    EXPECT_EQ(trail.records.size(), 3u);
}

} // namespace
