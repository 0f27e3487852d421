// The store's jobs on their own: each kind's start and undo over a host that plays the store and
// the pool by hand, so that the order work comes back in is the test's to choose; and the queue the
// jobs wait in.

#include "Store/StoreJobs.h"

#include "Engine/Support/FileError.h"
#include "Engine/Support/MemoryGuard.h"
#include "support/RecordValue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

using Loaded = std::shared_ptr<TrailLoad::Loaded>;
using TestRecords::RecordValue;

// The store's side of a job: sources in a list, and work on the pool held until the test hands
// its result back.
class FakeHost final : public JobHost {
public:
    struct Read {
        std::optional<std::string> native;
        std::shared_ptr<LoadControl> control;
        std::function<void(Loaded)> done;
    };

    const std::vector<TrailSource> &sources() const override { return kept; }
    int64_t addSource(TrailSource source, std::vector<AuditRecord> records) override
    {
        source.id = nextID++;
        source.recordCount = int64_t(records.size());
        kept.push_back(std::move(source));
        return kept.back().id;
    }
    std::optional<std::string> dropSource(int64_t sourceID) override
    {
        const auto source = std::ranges::find(kept, sourceID, &TrailSource::id);
        if (source == kept.end()) return std::nullopt;
        std::string name = source->name;
        kept.erase(source);
        return name;
    }
    void sourcesDropped() override { ++dropsSaid; }
    std::shared_ptr<LoadControl> control(uint64_t reserved) override
    {
        reserves.push_back(reserved);
        controls.push_back(
            std::make_shared<LoadControl>([this] { return available; }, [] { return uint64_t(0); }, nullptr, reserved));
        return controls.back();
    }
    void sizeFiles(std::vector<std::optional<std::string>> natives,
                   std::function<void(std::vector<int64_t>)> sized) override
    {
        sizing = std::move(natives);
        sizesDone = std::move(sized);
    }
    void readFile(std::optional<std::string> native, std::shared_ptr<LoadControl> control,
                  std::function<void(Loaded)> read) override
    {
        reads.push_back({std::move(native), std::move(control), std::move(read)});
    }
    void say(std::string step) override { steps.push_back(std::move(step)); }
    void report(QString error) override { reports.push_back(error.toStdString()); }
    bool changing(const StoreJob &job) const override { return current.get() == &job; }
    void changeMade(const Job &job) override
    {
        made.push_back(job);
        if (current == job) current.reset();
    }
    void undone(const Job &job) override
    {
        undid.push_back(job);
        if (current == job) current.reset();
    }

    // Starts the job as the one changing the sources.
    void start(const Job &job)
    {
        current = job;
        job->start(*this);
    }
    void sized(std::vector<int64_t> sizes) { std::exchange(sizesDone, nullptr)(std::move(sizes)); }
    // Hands back the read started `index`th.
    void read(size_t index, Loaded loaded) { reads.at(index).done(std::move(loaded)); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const TrailSource &source : kept) out.push_back(source.name);
        return out;
    }

    // What the controls see as available: their room is nine tenths of it, less their reserve.
    std::optional<uint64_t> available;
    std::vector<TrailSource> kept;
    int64_t nextID = 1;
    int dropsSaid = 0;
    std::vector<uint64_t> reserves;
    std::vector<std::shared_ptr<LoadControl>> controls;
    std::optional<std::vector<std::optional<std::string>>> sizing;
    std::function<void(std::vector<int64_t>)> sizesDone;
    std::vector<Read> reads;
    std::vector<std::string> steps, reports;
    Job current;
    std::vector<Job> made, undid;
};

TrailLoad::Location at(const std::string &name)
{
    return {"/trails/" + name, "/trails/" + name, name};
}

JobHost::Job load(std::initializer_list<const char *> names, TrailSource::Kind kind = TrailSource::Kind::file)
{
    std::vector<TrailLoad::Location> files;
    for (const char *name : names) files.push_back(at(name));
    return std::make_shared<StoreJob>(StoreJob::Load(kind, std::move(files)));
}

Loaded decoded(size_t records, int64_t bytes = 100)
{
    auto loaded = std::make_shared<TrailLoad::Loaded>();
    loaded->bytes = bytes;
    for (size_t i = 0; i < records; ++i) loaded->trail.records.push_back(RecordValue(72, 1700000000.0 + double(i)));
    return loaded;
}

Loaded stoppedByTheGuard(uint64_t taken, uint64_t room)
{
    auto loaded = std::make_shared<TrailLoad::Loaded>();
    loaded->bytes = 100;
    loaded->outOfRoom = OutOfRoom(taken, room);
    return loaded;
}

Loaded failedWith(std::exception_ptr failure)
{
    auto loaded = std::make_shared<TrailLoad::Loaded>();
    loaded->failure = std::move(failure);
    return loaded;
}

std::string roomSentence(const char *name, uint64_t needed, uint64_t room)
{
    return TrailLoad::roomSentence("Couldn't read", name, needed, room).toStdString();
}

// The files become sources in the order given, whichever read ends first, and only once their
// sizes are known does any read start.
TEST(StoreJobKinds, ALoadTakesItsFilesUpInTheOrderGiven)
{
    FakeHost host;
    const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm"}, TrailSource::Kind::system);
    host.start(job);
    ASSERT_TRUE(host.sizing);
    EXPECT_EQ(host.sizing->size(), 3u);
    EXPECT_EQ(host.sizing->front(), "/trails/a.bsm");
    EXPECT_TRUE(host.reads.empty());
    EXPECT_EQ(host.steps.back(), "Reading a.bsm…");

    host.sized({100, 100, 100});
    ASSERT_EQ(host.reads.size(), 3u) << "no room known: all side by side";
    host.read(2, decoded(3));
    host.read(1, decoded(2));
    EXPECT_TRUE(host.kept.empty()) << "b and c were taken up before a";
    EXPECT_EQ(host.steps.back(), "Reading a.bsm…");
    host.read(0, decoded(1, 4096));

    EXPECT_EQ(host.names(), (std::vector<std::string>{"a.bsm", "b.bsm", "c.bsm"}));
    EXPECT_EQ(job->added(), host.names());
    EXPECT_EQ(job->addedIDs(), (std::vector<int64_t>{1, 2, 3}));
    const TrailSource &a = host.kept.front();
    EXPECT_EQ(a.kind, TrailSource::Kind::system);
    EXPECT_EQ(a.path, "/trails/a.bsm");
    EXPECT_EQ(a.bytes, 4096);
    EXPECT_EQ(a.recordCount, 1);
    EXPECT_EQ(host.made, std::vector<JobHost::Job>{job});
    EXPECT_TRUE(host.reports.empty());
    EXPECT_TRUE(job->error().isEmpty());
}

// Files are started side by side while their expected peaks fit the room together, and the room
// of each batch leaves out what analysing the sources taken so far will need.
TEST(StoreJobKinds, ALoadRunsItsFilesInBatchesThatFitTheRoom)
{
    FakeHost host;
    host.available = 1000; // room 900: three files of 100 bytes, expected to peak at 300 each
    const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm", "d.bsm", "e.bsm"});
    host.start(job);
    host.sized({100, 100, 100, 100, 100});
    ASSERT_EQ(host.reads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) host.read(i, decoded(1));
    // Three records taken leave 900 - 3 * 104: room for one file more.
    ASSERT_EQ(host.reads.size(), 4u);
    EXPECT_EQ(host.reads[3].native, "/trails/d.bsm");
    host.read(3, decoded(1));
    ASSERT_EQ(host.reads.size(), 5u);
    host.read(4, decoded(1));

    const uint64_t perRecord = TrailLoad::analysisPerRecord;
    EXPECT_EQ(host.reserves, (std::vector<uint64_t>{0, 3 * perRecord, 4 * perRecord}));
    EXPECT_EQ(host.reads[0].control, host.reads[2].control) << "a batch shares one control";
    EXPECT_NE(host.reads[2].control, host.reads[3].control);
    EXPECT_EQ(host.kept.size(), 5u);
    EXPECT_EQ(host.made.size(), 1u);
}

// A file the guard stopped beside others stops its batch; once the batch has ended, the call goes
// on one file at a time from that file, and a file stopped alone is refused, named in the error,
// while the files after it still load.
TEST(StoreJobKinds, AFileStoppedBesideOthersIsTakenAgainAlone)
{
    FakeHost host;
    const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm", "d.bsm"});
    host.start(job);
    host.sized({100, 100, 100, 100});
    ASSERT_EQ(host.reads.size(), 4u);
    host.read(1, stoppedByTheGuard(5000000, 4000000));
    host.read(0, decoded(2));
    EXPECT_TRUE(host.controls[0]->cancelled()) << "the batch goes on beside a stopped file";
    EXPECT_EQ(host.reads.size(), 4u) << "b is taken again before its batch has ended";
    host.read(2, decoded(2));
    host.read(3, decoded(2));
    ASSERT_EQ(host.reads.size(), 5u);
    EXPECT_EQ(host.reads[4].native, "/trails/b.bsm");

    host.read(4, stoppedByTheGuard(6000000, 4000000));
    ASSERT_EQ(host.reads.size(), 6u);
    EXPECT_EQ(host.reads[5].native, "/trails/c.bsm") << "c is read again, alone";
    host.read(5, decoded(2));
    ASSERT_EQ(host.reads.size(), 7u);
    EXPECT_EQ(host.reads[6].native, "/trails/d.bsm");
    host.read(6, decoded(2));

    EXPECT_EQ(host.names(), (std::vector<std::string>{"a.bsm", "c.bsm", "d.bsm"}));
    EXPECT_EQ(job->error().toStdString(), roomSentence("b.bsm", 6000000, 4000000));
    EXPECT_EQ(host.made.size(), 1u);
    EXPECT_TRUE(host.undid.empty());
}

// Wherever in its batch the stopped file lies, the first, between others or the last, it and the
// files after it are read again one at a time, and fit alone.
TEST(StoreJobKinds, AFileStoppedAnywhereInItsBatchIsTakenAgainAlone)
{
    const std::vector<std::string> names = {"a.bsm", "b.bsm", "c.bsm", "d.bsm", "e.bsm"};
    const struct Case {
        const char *name;
        size_t stopped;
    } cases[] = {{"the first", 0}, {"between others", 1}, {"the last", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.available = 1000; // room 900: batches of three files of 100 bytes
        const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm", "d.bsm", "e.bsm"});
        host.start(job);
        host.sized({100, 100, 100, 100, 100});
        ASSERT_EQ(host.reads.size(), 3u);
        for (size_t i = 0; i < 3; ++i) host.read(i, i == c.stopped ? stoppedByTheGuard(900, 600) : decoded(1));
        for (size_t file = c.stopped; file < names.size(); ++file) {
            const size_t read = 3 + file - c.stopped;
            ASSERT_GT(host.reads.size(), read);
            EXPECT_EQ(host.reads[read].native, "/trails/" + names[file])
                << (file == c.stopped ? "the stopped file is read again" : "");
            EXPECT_EQ(host.reads.size(), read + 1) << "one file at a time";
            host.read(read, decoded(1));
        }
        EXPECT_EQ(host.names(), names);
        EXPECT_TRUE(job->error().isEmpty()) << job->error().toStdString();
        EXPECT_EQ(host.made.size(), 1u);
    }
}

// A read or decode that failed otherwise than by the guard or the file system undoes the whole
// call: its sources go, its other files' work is cancelled and taken up by no one, and the call is
// named by its first file.
TEST(StoreJobKinds, AFailedFileUndoesItsWholeLoad)
{
    const struct Case {
        const char *name;
        size_t failing;
        std::exception_ptr failure;
        const char *error;
    } cases[] = {
        {"the first file", 0, std::make_exception_ptr(std::bad_alloc()),
         "Couldn't read a.bsm: not enough memory to analyse it"},
        {"after a source was added", 1, std::make_exception_ptr(std::length_error("vector")),
         "Couldn't read a.bsm: not enough memory to analyse it"},
        {"a failure with words of its own", 1, std::make_exception_ptr(std::runtime_error("the disk went away")),
         "Couldn't read a.bsm: the disk went away"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.kept.push_back({});
        host.kept.back().name = "kept.bsm";
        host.nextID = 2;
        const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm"});
        host.start(job);
        host.sized({100, 100, 100});
        for (size_t i = 0; i < c.failing; ++i) host.read(i, decoded(1));
        host.read(c.failing, failedWith(c.failure));

        EXPECT_EQ(host.names(), std::vector<std::string>{"kept.bsm"});
        EXPECT_EQ(host.dropsSaid, c.failing > 0 ? 1 : 0);
        EXPECT_TRUE(host.controls[0]->cancelled());
        EXPECT_EQ(job->error().toStdString(), c.error);
        EXPECT_EQ(host.reports, std::vector<std::string>{c.error});
        EXPECT_EQ(host.undid, std::vector<JobHost::Job>{job});
        EXPECT_TRUE(host.made.empty());
        host.read(2, decoded(1));
        EXPECT_EQ(host.names(), std::vector<std::string>{"kept.bsm"}) << "a file of the undone call was taken up";
    }
}

// Files refused alone (stopped by the guard, unreadable) are skipped, and a trail that gives only
// issues is kept with a doubt: the error names every refusal by the guard, a line each, then the
// last other sentence.
TEST(StoreJobKinds, ALoadNamesEveryFileRefusedAndKeepsTheRest)
{
    FakeHost host;
    host.available = 334; // room for one file at a time
    const JobHost::Job job = load({"a.bsm", "b.bsm", "c.bsm", "d.bsm", "e.bsm"});
    host.start(job);
    host.sized({100, 100, 100, 100, 100});
    auto unreadable = std::make_shared<TrailLoad::Loaded>();
    unreadable->error = ENOENT;
    auto doubtful = decoded(0);
    doubtful->trail.issues.push_back({Uuid(), 0, "unexpected token"});
    doubtful->trail.issueCount = 1;
    const Loaded results[] = {unreadable, doubtful, stoppedByTheGuard(3000000, 1000000),
                              stoppedByTheGuard(4000000, 1000000), decoded(2)};
    for (size_t i = 0; i < std::size(results); ++i) {
        ASSERT_EQ(host.reads.size(), i + 1);
        host.read(i, results[i]);
    }

    EXPECT_EQ(host.reports.front(), "Couldn't read a.bsm: " + FileError::text(ENOENT));
    EXPECT_EQ(host.names(), (std::vector<std::string>{"b.bsm", "e.bsm"}));
    EXPECT_EQ(host.kept.front().issues.total(), 1);
    const std::string error = roomSentence("c.bsm", 3000000, 1000000) + "\n" + roomSentence("d.bsm", 4000000, 1000000)
                              + "\nb.bsm doesn't look like a BSM audit trail (unexpected token).";
    EXPECT_EQ(job->error().toStdString(), error);
    EXPECT_EQ(host.reports.back(), error);
    EXPECT_EQ(host.made, std::vector<JobHost::Job>{job});
}

// A load dropped while its sizes are looked up (closed, say) starts no read when they come back.
TEST(StoreJobKinds, ALoadNoLongerChangingStartsNothing)
{
    FakeHost host;
    const JobHost::Job job = load({"a.bsm"});
    host.start(job);
    host.current.reset();
    host.sized({100});
    EXPECT_TRUE(host.reads.empty());
    EXPECT_TRUE(host.made.empty());
}

// An import and a removal make their change at once. A removal says the sources changed even when
// no source had the id, so that a rebuild still runs.
TEST(StoreJobKinds, ImportsAndRemovalsMakeTheirChangeAtOnce)
{
    FakeHost host;
    TrailSource live;
    live.name = "Live capture 10:00";
    const JobHost::Job import = std::make_shared<StoreJob>(
        StoreJob::Import{live, {RecordValue(72, 1700000000), RecordValue(72, 1700000001)}});
    host.start(import);
    EXPECT_EQ(host.names(), std::vector<std::string>{"Live capture 10:00"});
    EXPECT_EQ(host.kept.front().recordCount, 2);
    EXPECT_EQ(import->addedIDs(), std::vector<int64_t>{1});

    const struct Case {
        int64_t id;
        std::optional<std::string> removed;
    } cases[] = {{9, std::nullopt}, {1, "Live capture 10:00"}};
    int said = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const JobHost::Job removal = std::make_shared<StoreJob>(StoreJob::Removal{c.id});
        host.start(removal);
        EXPECT_EQ(removal->removed(), c.removed);
        EXPECT_EQ(host.dropsSaid, ++said);
        EXPECT_EQ(host.made.back(), removal);
    }
    EXPECT_TRUE(host.kept.empty());
    EXPECT_EQ(host.made.size(), 3u);
}

// What each kind says when the rebuild that covered it failed: the memory its own sources hold is
// counted into the guard's figure, and a job that changed nothing says nothing.
TEST(StoreJobKinds, EachKindSaysWhatUndoingItMeant)
{
    FakeHost host;
    const JobHost::Job loaded = load({"a.bsm"});
    host.start(loaded);
    host.sized({100});
    host.read(0, decoded(2, 3000000));
    const JobHost::Job refused = load({"b.bsm"});
    host.start(refused);
    host.sized({100});
    host.read(0, stoppedByTheGuard(1, 1));
    TrailSource source;
    source.name = "live";
    const JobHost::Job imported = std::make_shared<StoreJob>(StoreJob::Import{source, {}});
    host.start(imported);
    const JobHost::Job removed = std::make_shared<StoreJob>(StoreJob::Removal{imported->addedIDs().front()});
    host.start(removed);
    const JobHost::Job removedNothing = std::make_shared<StoreJob>(StoreJob::Removal{42});
    host.start(removedNothing);

    // The sources as they were before the undo: the load's own holds 3 MB and a million records.
    std::vector<TrailSource> before = {host.kept.front(), source};
    before.front().recordCount = 1000000;
    before.back().id = imported->addedIDs().front();
    const uint64_t held = 3000000 + 1000000 * sizeof(AuditRecord);
    const auto outOfRoom = std::make_exception_ptr(OutOfRoom(2000000, 1500000));
    const auto badAlloc = std::make_exception_ptr(std::bad_alloc());
    const auto other = std::make_exception_ptr(std::runtime_error("cancelled by a test"));
    const struct Case {
        const char *name;
        JobHost::Job job;
        std::exception_ptr stopped;
        std::string said;
    } cases[] = {
        {"a load, by the guard", loaded, outOfRoom, roomSentence("a.bsm", 2000000 + held, 1500000)},
        {"a load, by an allocation", loaded, badAlloc, "Couldn't read a.bsm: not enough memory to analyse it"},
        {"a load that added nothing", refused, outOfRoom, ""},
        {"an import", imported, other, "Couldn't import live: cancelled by a test"},
        {"an import, by the guard", imported, outOfRoom,
         TrailLoad::roomSentence("Couldn't import", "live", 2000000, 1500000).toStdString()},
        {"a removal", removed, badAlloc, "Couldn't remove live: not enough memory to analyse the other trails"},
        {"a removal of nothing", removedNothing, badAlloc, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.job->undone(c.stopped, before).toStdString(), c.said);
    }
}

// The queue: jobs start one at a time in the order asked, a job that makes its change at once lets
// the next one start from the same loop, and dropping everything takes every job, wherever it
// waits, and cancels the work of the one changing.
TEST(StoreJobQueue, JobsStartOneAtATimeInTheOrderAsked)
{
    StoreJobs jobs;
    std::vector<JobHost::Job> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(std::make_shared<StoreJob>(StoreJob::Removal{i}));
        const QFuture<void> future = jobs.enqueue(queued.back());
        EXPECT_TRUE(future.isStarted());
        EXPECT_FALSE(future.isFinished());
    }
    std::vector<int64_t> started;
    bool nestedStarted = true;
    const auto start = [&](const JobHost::Job &job) {
        const int64_t id = std::get<StoreJob::Removal>(job->kind()).sourceID;
        started.push_back(id);
        // The first two make their change at once; the third keeps changing.
        if (id < 2) {
            jobs.changeMade(job);
            nestedStarted = jobs.startQueued([](const JobHost::Job &) {});
        }
    };
    EXPECT_TRUE(jobs.startQueued(start));
    EXPECT_FALSE(nestedStarted) << "a job started inside another's start";
    EXPECT_EQ(started, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(jobs.changing(), queued[2]);
    EXPECT_EQ(jobs.changed(), (std::vector<JobHost::Job>{queued[0], queued[1]}));
    EXPECT_TRUE(jobs.startQueued(start));
    EXPECT_EQ(started.size(), 3u) << "a job started while another changes the sources";

    jobs.end(queued[2]);
    jobs.clearChanged();
    EXPECT_TRUE(jobs.busy()) << "one still queued";
    EXPECT_TRUE(jobs.startQueued(start));
    EXPECT_EQ(started, (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST(StoreJobQueue, DroppingEverythingCancelsTheWorkUnderWay)
{
    StoreJobs jobs;
    FakeHost host;
    const JobHost::Job made = std::make_shared<StoreJob>(StoreJob::Removal{1});
    const JobHost::Job reading = load({"a.bsm"});
    const JobHost::Job waiting = std::make_shared<StoreJob>(StoreJob::Removal{2});
    for (const JobHost::Job &job : {made, reading, waiting}) jobs.enqueue(job);
    jobs.startQueued([&](const JobHost::Job &job) {
        if (job == made) return jobs.changeMade(job);
        host.start(job);
        host.sized({100});
    });
    ASSERT_EQ(jobs.changing(), reading);
    ASSERT_EQ(host.controls.size(), 1u);
    const JobHost::Job covered = std::make_shared<StoreJob>(StoreJob::Removal{3});
    EXPECT_EQ(jobs.unfinished({covered, made}).size(), 4u);

    const std::vector<JobHost::Job> dropped = jobs.dropAll();
    EXPECT_EQ(dropped.size(), 3u);
    for (const JobHost::Job &job : {made, reading, waiting}) EXPECT_NE(std::ranges::find(dropped, job), dropped.end());
    EXPECT_TRUE(host.controls[0]->cancelled());
    EXPECT_FALSE(jobs.busy());
    EXPECT_FALSE(jobs.changing());
}

} // namespace
