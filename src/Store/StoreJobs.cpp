#include "Store/StoreJobs.h"

#include "Engine/Support/MemoryGuard.h"
#include "Platform/Background.h"

#include <QLatin1Char>
#include <QStringList>

#include <algorithm>

StoreJob::StoreJob(Kind kind) : m_kind(std::move(kind))
{
    m_promise.start();
}

void StoreJob::start(JobHost &host)
{
    std::visit([&](auto &kind) { kind.start(*this, host); }, m_kind);
}

QString StoreJob::undone(const std::exception_ptr &stopped, const std::vector<TrailSource> &sources) const
{
    // What its own sources took besides what the rebuild had: their buffers and records.
    uint64_t held = 0;
    for (const int64_t id : m_addedIDs)
        if (const auto source = std::ranges::find(sources, id, &TrailSource::id); source != sources.end())
            held += uint64_t(source->bytes) + uint64_t(source->recordCount) * sizeof(AuditRecord);
    return std::visit([&](const auto &kind) { return kind.undone(*this, stopped, held); }, m_kind);
}

void StoreJob::finish(bool cancelled)
{
    if (cancelled) m_promise.future().cancel();
    m_promise.finish();
}

void StoreJob::cancelWork()
{
    if (m_control) m_control->cancel();
}

void StoreJob::add(JobHost &host, TrailSource source, std::vector<AuditRecord> records)
{
    m_added.push_back(source.name);
    m_addedIDs.push_back(host.addSource(std::move(source), std::move(records)));
}

QString StoreJob::addedUndone(const char *verb, const std::exception_ptr &stopped, uint64_t held) const
{
    if (m_added.empty()) return {};
    try {
        std::rethrow_exception(stopped);
    } catch (const OutOfRoom &stop) {
        return TrailLoad::roomSentence(verb, m_added.front(), stop.taken + held, stop.room);
    } catch (...) {
        return TrailLoad::failureSentence(verb, m_added.front(), stopped, "not enough memory to analyse it");
    }
}

// Import and removal: their change is made at once.

void StoreJob::Import::start(StoreJob &job, JobHost &host)
{
    job.add(host, std::move(source), std::move(records));
    host.changeMade(job.shared_from_this());
}

QString StoreJob::Import::undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t held) const
{
    return job.addedUndone("Couldn't import", stopped, held);
}

void StoreJob::Removal::start(StoreJob &job, JobHost &host)
{
    job.m_removed = host.dropSource(sourceID);
    host.sourcesDropped();
    host.changeMade(job.shared_from_this());
}

QString StoreJob::Removal::undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t) const
{
    if (!job.m_removed) return {};
    return TrailLoad::failureSentence("Couldn't remove", *job.m_removed, stopped,
                                      "not enough memory to analyse the other trails");
}

// Load

StoreJob::Load::Load(TrailSource::Kind sourceKind, std::vector<TrailLoad::Location> files) : m_sourceKind(sourceKind)
{
    m_files.reserve(files.size());
    for (TrailLoad::Location &location : files) m_files.push_back({std::move(location), 0, nullptr});
}

QString StoreJob::Load::undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t held) const
{
    return job.addedUndone("Couldn't read", stopped, held);
}

void StoreJob::Load::start(StoreJob &job, JobHost &host)
{
    // The files' sizes first, on the pool: a call may name thousands.
    std::vector<std::optional<std::string>> natives;
    for (const File &file : m_files) natives.push_back(file.location.native);
    // The job keeps the load, wherever in it the load lies, while work of it may come back.
    host.sizeFiles(std::move(natives), [this, &host, self = job.shared_from_this()](std::vector<int64_t> sizes) {
        if (!host.changing(*self)) return;
        for (size_t i = 0; i < sizes.size(); ++i) m_files[i].bytes = sizes[i];
        m_sized = true;
        takeUp(*self, host);
    });
    takeUp(job, host);
}

// Starts the files from the next one on that fit the room together, in order, and at least that
// one, all sharing the pool and one control. Which files load then depends only on the order and
// on what each takes, never on which of them grows first. The room leaves out what analysing the
// sources taken so far will need: a file that fits only by taking that is refused alone, rather
// than undoing the whole call when the analysis runs out.
void StoreJob::Load::startBatch(StoreJob &job, JobHost &host)
{
    uint64_t records = 0;
    for (const TrailSource &source : host.sources()) records += uint64_t(source.recordCount);
    job.m_control = host.control(records * TrailLoad::analysisPerRecord);
    const std::optional<uint64_t> room = job.m_control->room();
    size_t end = m_next + 1;
    uint64_t planned = TrailLoad::expectedPeak(m_files[m_next].bytes);
    while (!m_oneAtATime && end < m_files.size()) {
        const uint64_t more = TrailLoad::expectedPeak(m_files[end].bytes);
        if (room && planned + more > *room) break;
        planned += more;
        ++end;
    }
    m_batchStart = m_next;
    m_batchEnd = end;
    m_running = end - m_next;
    for (size_t i = m_next; i < end; ++i) {
        host.readFile(m_files[i].location.native, job.m_control,
                      [this, &host, self = job.shared_from_this(), i](std::shared_ptr<TrailLoad::Loaded> loaded) {
                          fileRead(*self, host, i, std::move(loaded));
                      });
    }
}

void StoreJob::Load::fileRead(StoreJob &job, JobHost &host, size_t index, std::shared_ptr<TrailLoad::Loaded> loaded)
{
    if (!host.changing(job)) return Background::releaseLater(std::move(loaded));
    --m_running;
    m_files[index].loaded = std::move(loaded);
    takeUp(job, host);
}

void StoreJob::Load::takeUp(StoreJob &job, JobHost &host)
{
    for (;;) {
        if (m_winding) {
            // The stopped batch has ended: what its files from the next one on took is let go,
            // and they are taken again.
            if (m_running > 0) return;
            for (size_t i = m_next; i < m_batchEnd; ++i) Background::releaseLater(std::move(m_files[i].loaded));
            m_winding = false;
            m_batchEnd = m_next;
        }
        if (m_next == m_batchEnd) {
            if (m_next == m_files.size()) break;
            if (!m_sized) {
                host.say("Reading " + m_files[m_next].location.name + "…");
                return;
            }
            startBatch(job, host);
        }
        File &file = m_files[m_next];
        const std::string &name = file.location.name;
        host.say("Reading " + name + "…");
        if (!file.loaded) return;
        if (file.loaded->outOfRoom && m_batchEnd - m_batchStart > 1) {
            // Stopped beside other files, it may well fit alone: the batch stops, and from this
            // file on the call goes one file at a time, each against what the others left.
            job.m_control->cancel();
            m_oneAtATime = true;
            m_winding = true;
            continue;
        }
        std::shared_ptr<TrailLoad::Loaded> loaded = std::move(file.loaded);
        ++m_next;
        if (loaded->failure) {
            // A read or decode that failed otherwise than by the guard or the file system (a failed
            // allocation) ends the whole call.
            const std::string &first = job.m_added.empty() ? name : job.m_added.front();
            return fail(job, host,
                        TrailLoad::failureSentence("Couldn't read", first, loaded->failure,
                                                   "not enough memory to analyse it"));
        }
        QString error = TrailLoad::refusal(*loaded, name);
        const bool refused = loaded->outOfRoom.has_value();
        if (error.isEmpty()) {
            error = TrailLoad::doubt(loaded->trail, name);
            TrailSource source = TrailLoad::source(m_sourceKind, name, file.location.path, loaded->bytes, loaded->trail);
            job.add(host, std::move(source), std::move(loaded->trail.records));
        }
        Background::releaseLater(std::move(loaded));
        if (error.isEmpty()) continue;
        // Every file the guard refused is named, each with its own figure; of the other
        // sentences the last one stands.
        if (refused) m_refused.push_back(error);
        else m_fileError = error;
        QStringList lines(m_refused.begin(), m_refused.end());
        if (!m_fileError.isEmpty()) lines.append(m_fileError);
        job.m_error = lines.join(QLatin1Char('\n'));
        host.report(job.m_error);
    }
    host.changeMade(job.shared_from_this());
}

void StoreJob::Load::fail(StoreJob &job, JobHost &host, QString sentence)
{
    job.m_control->cancel();
    for (const int64_t id : job.m_addedIDs) host.dropSource(id);
    if (!job.m_addedIDs.empty()) host.sourcesDropped();
    job.m_error = std::move(sentence);
    host.report(job.m_error);
    host.undone(job.shared_from_this());
}

// The queue

QFuture<void> StoreJobs::enqueue(Pointer job)
{
    QFuture<void> future = job->future();
    m_queued.push_back(std::move(job));
    return future;
}

void StoreJobs::changeMade(Pointer job)
{
    if (m_changing == job) m_changing.reset();
    m_changed.push_back(std::move(job));
}

void StoreJobs::end(const Pointer &job)
{
    if (m_changing == job) m_changing.reset();
    job->releaseWork();
}

std::vector<StoreJobs::Pointer> StoreJobs::dropAll()
{
    std::vector<Pointer> dropped(m_queued.begin(), m_queued.end());
    m_queued.clear();
    if (m_changing) {
        m_changing->cancelWork();
        dropped.push_back(std::exchange(m_changing, nullptr));
    }
    for (Pointer &job : m_changed) dropped.push_back(std::move(job));
    m_changed.clear();
    return dropped;
}

void StoreJobs::cancelWork()
{
    if (m_changing) m_changing->cancelWork();
}

std::vector<StoreJobs::Pointer> StoreJobs::unfinished(const std::vector<Pointer> &covered) const
{
    std::vector<Pointer> jobs(m_queued.begin(), m_queued.end());
    if (m_changing) jobs.push_back(m_changing);
    jobs.insert(jobs.end(), m_changed.begin(), m_changed.end());
    jobs.insert(jobs.end(), covered.begin(), covered.end());
    std::ranges::sort(jobs);
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
    return jobs;
}
