#include "Store/AuditStore.h"

#include "Engine/BSM/UserResolver.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/FileMapping.h"
#include "Engine/Record/PathComponents.h"
#include "Engine/Support/Memory.h"
#include "Engine/Support/Parallel.h"
#include "Engine/Support/Resources.h"
#include "Platform/Background.h"
#include "Platform/Logging.h"
#include "Services/Privileged.h"
#include "Store/FilterPass.h"
#include "Store/NativePath.h"
#include "Store/Rebuild.h"
#include "Store/RecordLedger.h"
#include "Store/SignalThrottle.h"
#include "Store/StoreJobs.h"
#include "Store/TrailLoad.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QPromise>
#include <QTime>

#include <algorithm>

namespace {

bool sameNodes(const std::vector<ProcessNode> &a, const std::vector<ProcessNode> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ProcessNode &x, const ProcessNode &y) { return x.id == y.id; });
}

// The sample trail's user, who has no account on this machine.
constexpr uint32_t sampleUserID = 7501;
constexpr const char *sampleUserName = "orvik";

QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// The locale's short time: hours and minutes. Qt's C locale puts seconds in its short form, which
// no real locale's short style has.
QString shortTime(const QTime &time)
{
    const QLocale locale;
    if (locale.language() == QLocale::C) return time.toString(QStringLiteral("HH:mm"));
    return locale.toString(time, QLocale::ShortFormat);
}

// What quitting waits for the work to stop: a task the pool could not start never does, and the
// whole of quitting may take two seconds.
constexpr std::chrono::milliseconds quittingWait{1000};

} // namespace

// The store's parts, and the host of its jobs: it runs them one at a time, and the rebuild once
// none is in the middle of its change.
struct AuditStore::Parts final : JobHost {
    // The rebuild running on the pool: what it took from the ledger and the jobs it covers.
    struct RebuildJob {
        RecordLedger::Handout taken; // its input already handed to the work
        std::vector<Job> covers;     // the jobs whose changes it analyses
        std::shared_ptr<LoadControl> control;
    };

    explicit Parts(AuditStore &store) : store(store) {}

    const std::vector<TrailSource> &sources() const override { return ledger.sources(); }
    int64_t addSource(TrailSource source, std::vector<AuditRecord> records) override;
    std::optional<std::string> dropSource(int64_t sourceID) override { return ledger.drop(sourceID); }
    void sourcesDropped() override { sourcesChanged(); }
    std::shared_ptr<LoadControl> control(uint64_t reserved) override;
    void sizeFiles(std::vector<std::optional<std::string>> natives,
                   std::function<void(std::vector<int64_t>)> sized) override;
    void readFile(std::optional<std::string> native, std::shared_ptr<LoadControl> control,
                  std::function<void(std::shared_ptr<TrailLoad::Loaded>)> read) override;
    void say(std::string step) override { store.setLoadingMessage(std::move(step)); }
    void report(QString error) override { store.setLastError(std::move(error)); }
    bool changing(const StoreJob &job) const override { return jobs.changing().get() == &job; }
    void changeMade(const Job &job) override;
    void undone(const Job &job) override;

    QFuture<void> enqueue(Job job);
    void startNextJob();
    void startJob(const Job &job);
    void finish(const Job &job);
    void finishUndone(const Job &job);
    void updateLoading();
    void flushThrottles();
    // Stops every job and all work on the pool, and waits until none runs, or at most `longest`.
    void stopAll(std::optional<std::chrono::milliseconds> longest = std::nullopt);
    // A rebuild under way now analyses sources that are no longer those.
    void sourcesChanged();

    // Reanalyses every source in the background and publishes on the main thread, then filters
    // at once. One runs at a time, and only once no job is in the middle of its change; a change
    // of the sources while it runs cancels it, and it gives its records back for the next one.
    void startRebuildIfDue();
    void rebuildEnded(const std::shared_ptr<RebuildJob> &run, Rebuild::Output output);
    void rebuildFailed(const std::shared_ptr<RebuildJob> &run, Rebuild::Output output);
    void filterLanded(std::optional<RecordSelection> selection);
    // Closes every source whose file, used in place, changed before its bytes could be kept.
    void closeChanged();
    // Takes the records of these sources, and of those lost before, off show at once, rather than
    // after the rebuild that their removal waits for: what is left is published now when it is
    // nothing, else, while their removal waits its turn behind a job in the middle of its change,
    // as soon as the pool has made it.
    void withdraw(const std::vector<int64_t> &sources);

    AuditStore &store;
    RecordLedger ledger;
    StoreJobs jobs;
    std::shared_ptr<RebuildJob> rebuild;
    std::shared_ptr<LoadControl> withdrawal; // making the analysis without lost sources
    std::vector<int64_t> lostOnShow;         // lost sources whose records may still be on show
    int authorising = 0;                     // system trail copies waiting for the administrator

    // The store's work on the pool: the destructor waits for it, so every result finds the store.
    Background::Tasks tasks;
    // The engine's worker pool that loading and analysing hand their parallel loops to.
    std::shared_ptr<Parallel::Pool> pool{&Parallel::Pool::shared(), [](Parallel::Pool *) {}};
    MemoryGuard::Available memoryProbe = Memory::available;
    MemoryGuard::Resident residentProbe = Memory::resident;
    LoadControl::Hook checkpointHook;

    SignalThrottle sourcesThrottle{[this] { emit store.sourcesChanged(); }};
    SignalThrottle messageThrottle{[this] { emit store.loadingMessageChanged(); }};
    FilterPass filterPass{&store, tasks, [this](std::optional<RecordSelection> s) { filterLanded(std::move(s)); }};

    // The sources whose records read a file used in place.
    std::vector<std::pair<int64_t, std::weak_ptr<const TrailBuffer>>> inPlace;
    // Last, so that it goes first: no loss is reported once the parts begin to go.
    FileMapping::Subscription lossWatch{[this] {
        QMetaObject::invokeMethod(
            &store, [this] { closeChanged(); }, Qt::QueuedConnection);
    }};
};

AuditStore::AuditStore(QObject *parent)
    : QObject(parent), m_analysis(std::make_shared<const StoreAnalysis>()), m_parts(std::make_unique<Parts>(*this))
{
    Memory::mapLargeBlocks();
    // The application waits for the thread pool before it ends: stop loading first, so quitting
    // mid-load does not wait for the load, and for a task the pool never started not for ever.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_parts->stopAll(quittingWait); });
}

AuditStore::~AuditStore()
{
    m_parts->stopAll();
    // A job let go of later, by a result still queued to the store, would end as it is freed,
    // inside QObject's destructor, and its continuation on the store find no store: end them
    // while the store is whole, cancelled, so that no continuation runs.
    const std::vector<Parts::Job> covered = m_parts->rebuild ? m_parts->rebuild->covers : std::vector<Parts::Job>();
    for (const Parts::Job &job : m_parts->jobs.unfinished(covered))
        // Finishing twice would run the continuation twice.
        if (!job->finished()) job->finish(true);
}

void AuditStore::Parts::stopAll(std::optional<std::chrono::milliseconds> longest)
{
    // Tells a filter worker still running that nobody wants its result.
    filterPass.cancel();
    jobs.cancelWork();
    if (rebuild) rebuild->control->cancel();
    if (withdrawal) withdrawal->cancel();
    tasks.wait(longest);
}

void AuditStore::setThreads(unsigned threads)
{
    Parallel::Pool &shared = Parallel::Pool::shared();
    if (std::max(1u, threads) == shared.threads()) m_parts->pool.reset(&shared, [](Parallel::Pool *) {});
    else m_parts->pool = std::make_shared<Parallel::Pool>(threads);
    m_parts->filterPass.setPool(m_parts->pool);
}

void AuditStore::setFilterDelay(std::chrono::milliseconds delay)
{
    m_parts->filterPass.setDelay(delay);
}

void AuditStore::setMemoryProbe(MemoryGuard::Available probe)
{
    m_parts->memoryProbe = std::move(probe);
}

void AuditStore::setResidentProbe(MemoryGuard::Resident probe)
{
    m_parts->residentProbe = std::move(probe);
}

void AuditStore::setCheckpointHook(LoadControl::Hook hook)
{
    m_parts->checkpointHook = std::move(hook);
}

const std::vector<TrailSource> &AuditStore::sources() const
{
    return m_parts->ledger.sources();
}

const SourcesSnapshot &AuditStore::sourcesSnapshot() const
{
    return m_parts->ledger.sourcesSnapshot();
}

int64_t AuditStore::nextSourceID() const
{
    return m_parts->ledger.nextSourceID();
}

int64_t AuditStore::nextRecordID() const
{
    return m_parts->ledger.nextRecordID();
}

size_t AuditStore::unpublishedSources() const
{
    return m_parts->ledger.unpublishedSources();
}

std::optional<AuditRecord> AuditStore::record(int64_t id) const
{
    const AuditRecord *found = m_analysis->record(id);
    if (!found) return std::nullopt;
    return *found;
}

// Navigation and the store's own properties

void AuditStore::setScreen(Screen screen)
{
    if (screen == m_screen) return;
    m_screen = screen;
    emit screenChanged();
}

void AuditStore::setLastError(QString error)
{
    if (error == m_lastError) return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void AuditStore::setSelectedRecordID(std::optional<int64_t> id)
{
    if (id == m_selectedRecordID) return;
    m_selectedRecordID = id;
    emit selectedRecordIDChanged();
}

void AuditStore::setFilter(EventFilter filter)
{
    if (filter == m_filter) return;
    m_filter = std::move(filter);
    emit filterChanged();
    scheduleFilter(false);
}

void AuditStore::setLoading(bool loading)
{
    if (loading == m_isLoading) return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AuditStore::setLoadingMessage(std::string message)
{
    if (message == m_loadingMessage) return;
    m_loadingMessage = std::move(message);
    m_parts->messageThrottle.request();
}

void AuditStore::setFiltering(bool filtering)
{
    if (filtering == m_isFiltering) return;
    m_isFiltering = filtering;
    emit isFilteringChanged();
}

void AuditStore::setFiltered(RecordSelection filtered)
{
    Background::releaseLater(std::exchange(m_filtered, std::move(filtered)));
    emit filteredChanged();
}

void AuditStore::showEvents(EventFilter filter)
{
    setFilter(std::move(filter));
    setScreen(Screen::events);
}

void AuditStore::showRecords(std::vector<int64_t> ids, std::string label)
{
    EventFilter filter;
    filter.recordIDs.emplace(ids.begin(), ids.end());
    filter.label = std::move(label);
    const std::optional<int64_t> first = ids.empty() ? std::nullopt : std::optional<int64_t>(ids.front());
    showEvents(std::move(filter));
    setSelectedRecordID(first);
}

void AuditStore::showProcessEvents(const ProcessNode &process)
{
    EventFilter filter;
    filter.pid = process.pid;
    filter.start = process.start;
    filter.end = process.end;
    filter.label = std::string(lastPathComponent(process.image)) + " (pid " + std::to_string(process.pid) + ")";
    showEvents(std::move(filter));
}

// Jobs

QFuture<void> AuditStore::Parts::enqueue(Job job)
{
    QFuture<void> future = jobs.enqueue(std::move(job));
    startNextJob();
    return future;
}

void AuditStore::Parts::startNextJob()
{
    if (jobs.startQueued([this](const Job &job) { startJob(job); })) updateLoading();
}

void AuditStore::Parts::startJob(const Job &job)
{
    updateLoading();
    job->start(*this);
}

// The job's change is made: a rebuild is due before the next job changes anything more.
void AuditStore::Parts::changeMade(const Job &job)
{
    jobs.changeMade(job);
    startRebuildIfDue();
    startNextJob();
}

void AuditStore::Parts::undone(const Job &job)
{
    finishUndone(job);
    startRebuildIfDue();
}

void AuditStore::Parts::finish(const Job &job)
{
    jobs.end(job);
    flushThrottles();
    job->finish(false);
    startNextJob();
}

void AuditStore::Parts::finishUndone(const Job &job)
{
    job->future().cancel();
    finish(job);
}

void AuditStore::Parts::updateLoading()
{
    store.setLoading(authorising > 0 || jobs.busy() || rebuild);
    if (!store.m_isLoading) flushThrottles();
}

void AuditStore::Parts::flushThrottles()
{
    sourcesThrottle.flush();
    messageThrottle.flush();
}

int64_t AuditStore::Parts::addSource(TrailSource source, std::vector<AuditRecord> records)
{
    const TrailBytes trail = records.empty() || !records.front().storage() ? nullptr
                                                                           : records.front().storage()->trail();
    const int64_t id = ledger.append(std::move(source), std::move(records));
    if (trail && trail->mapping()) {
        std::erase_if(inPlace, [](const auto &entry) { return entry.second.expired(); });
        inPlace.emplace_back(id, trail);
        // Lost before it was kept: the loss was told before there was a source to close.
        if (trail->mapping()->isLost())
            QMetaObject::invokeMethod(
                &store, [this] { closeChanged(); }, Qt::QueuedConnection);
    }
    sourcesChanged();
    return id;
}

void AuditStore::Parts::closeChanged()
{
    QStringList lines;
    std::vector<int64_t> lost;
    for (auto entry = inPlace.begin(); entry != inPlace.end();) {
        const TrailBytes trail = entry->second.lock();
        if (trail && !trail->mapping()->isLost()) {
            ++entry;
            continue;
        }
        const auto &all = ledger.sources();
        const auto source = std::find_if(all.begin(), all.end(),
                                         [&](const TrailSource &s) { return s.id == entry->first; });
        if (trail && source != all.end()) {
            lines.append(QString::fromStdString(source->name
                                                + " was changed by another program before its records "
                                                  "could be kept, so it was closed. Open it again to read "
                                                  "it as it is now."));
            lost.push_back(source->id);
            store.remove(source->id);
        }
        entry = inPlace.erase(entry);
    }
    if (!lost.empty()) withdraw(lost);
    if (!lines.isEmpty()) store.setLastError(lines.join(QLatin1Char('\n')));
}

void AuditStore::Parts::withdraw(const std::vector<int64_t> &sources)
{
    lostOnShow.insert(lostOnShow.end(), sources.begin(), sources.end());
    lostOnShow = ledger.onShow(lostOnShow);
    if (withdrawal) withdrawal->cancel();
    if (lostOnShow.empty()) return;
    const std::vector<int64_t> shown = lostOnShow;
    if (ledger.onShowOnly(shown)) {
        ledger.withdrawn(shown);
        lostOnShow.clear();
        store.publish(std::make_shared<StoreAnalysis>());
        store.setFiltered(RecordSelection());
        store.scheduleFilter(true);
        return;
    }
    // Their removal made, the rebuild it started leaves them out as soon as this would, and this
    // would only slow it down.
    const std::vector<TrailSource> &all = ledger.sources();
    if (std::none_of(shown.begin(), shown.end(),
                     [&](int64_t id) { return std::ranges::find(all, id, &TrailSource::id) != all.end(); }))
        return;
    auto control = std::make_shared<LoadControl>(memoryProbe, residentProbe, LoadControl::Hook(), 0);
    withdrawal = control;
    const AnalysisSnapshot from = store.m_analysis;
    tasks.run(
        &store,
        [control, from, shown, pool = pool]() -> std::shared_ptr<StoreAnalysis> {
            try {
                const PhaseCheck analysing(*control, LoadPhase::analysis);
                return Rebuild::without(*from, shown, *pool);
            } catch (const Cancelled &) {
            } catch (...) {
                // The rebuild that their removal waits for takes them off show instead.
                qCWarning(lcStore).noquote() << "Couldn't take a closed trail's records off show at once:"
                                             << failureText(std::current_exception());
            }
            return nullptr;
        },
        [this, control, from, shown](std::shared_ptr<StoreAnalysis> analysis) {
            if (withdrawal == control) withdrawal.reset();
            // Something newer is on show: a rebuild, which withdraws again if it must, or nothing.
            if (!analysis || control->cancelled() || store.m_analysis != from) return;
            ledger.withdrawn(shown);
            std::erase_if(lostOnShow, [&](int64_t id) { return std::ranges::binary_search(shown, id); });
            store.publish(std::move(analysis));
            store.scheduleFilter(true);
        });
}

void AuditStore::Parts::sourcesChanged()
{
    // It stops, and gives its records back for the one after this change.
    if (rebuild) rebuild->control->cancel();
    sourcesThrottle.request();
}

std::shared_ptr<LoadControl> AuditStore::Parts::control(uint64_t reserved)
{
    return std::make_shared<LoadControl>(memoryProbe, residentProbe, checkpointHook, reserved);
}

void AuditStore::Parts::sizeFiles(std::vector<std::optional<std::string>> natives,
                                  std::function<void(std::vector<int64_t>)> sized)
{
    tasks.run(
        &store, [natives = std::move(natives)] { return TrailLoad::sizes(natives); }, std::move(sized));
}

void AuditStore::Parts::readFile(std::optional<std::string> native, std::shared_ptr<LoadControl> control,
                                 std::function<void(std::shared_ptr<TrailLoad::Loaded>)> read)
{
    tasks.run(
        &store,
        [native = std::move(native), pool = pool, control = std::move(control)] {
            return TrailLoad::read(native, *pool, *control);
        },
        std::move(read));
}

// Loading and the other changes of the sources

QFuture<void> AuditStore::open(const QList<QUrl> &urls, TrailSource::Kind kind)
{
    if (urls.isEmpty()) return finishedFuture();
    std::vector<TrailLoad::Location> files;
    for (const QUrl &url : urls) files.push_back(TrailLoad::locate(url));
    return m_parts->enqueue(std::make_shared<StoreJob>(StoreJob::Load(kind, std::move(files))));
}

QFuture<void> AuditStore::openSample()
{
    const std::string path = Resources::path("sample.bsm");
    if (path.empty()) {
        setLastError("The sample trail is missing from the app bundle.");
        return finishedFuture();
    }
    UserResolver::shared().seed(sampleUserID, sampleUserName);
    return open({NativePath::toUrl(QByteArray::fromStdString(path))}, TrailSource::Kind::sample);
}

QFuture<void> AuditStore::loadSystemTrails()
{
    ++m_parts->authorising;
    m_parts->updateLoading();
    setLoadingMessage("Waiting for administrator authorisation…");
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> loaded = promise->future();
    // Empty when nothing is to be said: the dialog was dismissed.
    auto stop = [this, promise](QString error) {
        m_parts->updateLoading();
        if (!error.isEmpty()) setLastError(std::move(error));
        promise->finish();
    };
    // The copy ends on a thread of its own; a store destroyed meanwhile takes nothing from it.
    Background::whenDone(Privileged::copySystemTrails(), this, [this, promise, stop](auto copied) {
        --m_parts->authorising;
        std::vector<std::string> paths;
        try {
            paths = copied.result();
        } catch (const PrivilegedError &error) {
            const bool dismissed = error.kind() == PrivilegedError::Kind::cancelled;
            return stop(dismissed ? QString() : QString::fromStdString(error.description()));
        } catch (const std::exception &error) {
            return stop(QString::fromStdString(error.what()));
        }
        if (paths.empty())
            return stop("/var/audit contains no trail files. Auditing may be disabled — see Audit Setup.");
        QList<QUrl> urls;
        for (const std::string &path : paths) urls.append(NativePath::toUrl(QByteArray::fromStdString(path)));
        Background::whenDone(open(urls, TrailSource::Kind::system), this,
                             [promise](QFuture<void>) { promise->finish(); });
    });
    return loaded;
}

QFuture<void> AuditStore::importLive(std::vector<AuditRecord> records)
{
    if (records.empty()) return finishedFuture();
    TrailSource source;
    source.name = "Live capture " + shortTime(QTime::currentTime()).toStdString();
    source.kind = TrailSource::Kind::live;
    for (auto &record : records) {
        source.bytes += int64_t(record.raw().size());
        record.processImage.reset();
    }
    return importSource(std::move(source), std::move(records));
}

QFuture<void> AuditStore::importSource(TrailSource source, std::vector<AuditRecord> records)
{
    return m_parts->enqueue(std::make_shared<StoreJob>(StoreJob::Import{std::move(source), std::move(records)}));
}

QFuture<void> AuditStore::importTrail(TrailSource::Kind kind, std::string name, std::optional<std::string> path,
                                      int64_t bytes, BSMParser::TrailResult trail)
{
    TrailSource source = TrailLoad::source(kind, std::move(name), std::move(path), bytes, trail);
    return importSource(std::move(source), std::move(trail.records));
}

QFuture<void> AuditStore::remove(int64_t sourceID)
{
    return m_parts->enqueue(std::make_shared<StoreJob>(StoreJob::Removal{sourceID}));
}

void AuditStore::closeAll()
{
    // What was asked before goes, and so does all work on it: a load's reading, the rebuild.
    const std::vector<Parts::Job> dropped = m_parts->jobs.dropAll();
    if (m_parts->rebuild) m_parts->rebuild->control->cancel();
    m_parts->rebuild.reset();
    if (m_parts->withdrawal) m_parts->withdrawal->cancel();
    m_parts->lostOnShow.clear();

    m_parts->ledger.clear();
    m_parts->sourcesThrottle.emitNow();
    const bool hadProcesses = !m_analysis->tree.processes.empty();
    const bool hadRoots = !m_analysis->tree.roots.empty();
    Background::releaseLater(std::exchange(m_analysis, std::make_shared<const StoreAnalysis>()));
    emit recordsChanged();
    if (hadProcesses) emit processesChanged();
    if (hadRoots) emit processRootsChanged();
    emit findingsChanged();
    const bool passPending = m_isFiltering;
    setFiltered(RecordSelection());
    emit statsChanged();
    const bool filterChanges = !(m_filter == EventFilter());
    setFilter(EventFilter());
    // A pass still under way would publish records that are gone; replace it by one over none.
    if (passPending && !filterChanges) scheduleFilter(true);
    setSelectedRecordID(std::nullopt);
    m_parts->updateLoading();
    for (const Parts::Job &job : dropped) job->finish(false);
}

// Rebuild

void AuditStore::Parts::startRebuildIfDue()
{
    if (rebuild || jobs.changing() || jobs.changed().empty()) return updateLoading();
    auto run = std::make_shared<RebuildJob>();
    run->covers = jobs.changed();
    run->control = control(0);
    run->taken = ledger.handOut(store.m_analysis->records);
    // Behind a pointer: the work's captures are copied.
    auto handed = std::make_shared<Rebuild::Input>(std::move(run->taken.input));

    rebuild = run;
    updateLoading();
    store.setLoadingMessage("Analysing " + QLocale().toString(qlonglong(run->taken.records)).toStdString()
                            + " records…");
    tasks.run(
        &store,
        [run, handed, pool = pool] {
            Rebuild::Output output;
            try {
                const PhaseCheck analysing(*run->control, LoadPhase::analysis);
                output = Rebuild::run(std::move(*handed), *pool);
            } catch (...) {
                // Stopped before it began: what it was handed is as it was.
                output.stopped = std::current_exception();
                output.unmerged = std::move(*handed);
            }
            return std::make_shared<Rebuild::Output>(std::move(output));
        },
        [this, run](std::shared_ptr<Rebuild::Output> result) { rebuildEnded(run, std::move(*result)); });
}

void AuditStore::Parts::rebuildEnded(const std::shared_ptr<RebuildJob> &run, Rebuild::Output output)
{
    // Closed meanwhile: nothing it holds is wanted.
    if (rebuild != run) return Background::releaseLater(std::move(output));
    rebuild.reset();
    if (run->taken.generation != ledger.generation()) {
        // Superseded: the change that came after owns the results now.
        ledger.giveBack(run->taken, std::move(output));
        return startRebuildIfDue();
    }
    if (output.stopped) return rebuildFailed(run, std::move(output));
    ledger.published(run->taken.sources);
    output.analysis->records = std::make_shared<const std::vector<AuditRecord>>(std::move(output.records));
    jobs.clearChanged();
    store.publish(std::move(output.analysis));
    store.scheduleFilter(true);
    // Made before a source it holds was lost, whose removal still waits its turn.
    if (!lostOnShow.empty()) withdraw({});
    for (const Job &job : run->covers) finish(job);
    updateLoading();
}

// Every change the rebuild was to analyse is undone, and what is on show stays.
void AuditStore::Parts::rebuildFailed(const std::shared_ptr<RebuildJob> &run, Rebuild::Output output)
{
    const std::exception_ptr stopped = output.stopped;
    Background::releaseLater(std::move(output));
    // Said of the sources as they were, before the undo takes the jobs' own away.
    std::vector<QString> sentences;
    for (const Job &job : run->covers) sentences.push_back(job->undone(stopped, ledger.sources()));
    ledger.restorePublished();
    sourcesChanged();
    for (size_t i = 0; i < run->covers.size(); ++i) {
        if (sentences[i].isEmpty()) continue;
        run->covers[i]->setError(std::move(sentences[i]));
        store.setLastError(run->covers[i]->error());
    }
    jobs.clearChanged();
    for (const Job &job : run->covers) finishUndone(job);
    updateLoading();
}

void AuditStore::publish(std::shared_ptr<StoreAnalysis> analysis)
{
    const bool processesDiffer = !sameNodes(m_analysis->tree.processes, analysis->tree.processes);
    const bool rootsDiffer = !std::ranges::equal(
        m_analysis->tree.roots, analysis->tree.roots, {}, [&](uint32_t at) { return m_analysis->tree.node(at).id; },
        [&](uint32_t at) { return analysis->tree.node(at).id; });
    Background::releaseLater(std::exchange(m_analysis, std::move(analysis)));
    m_parts->flushThrottles();
    emit recordsChanged();
    if (processesDiffer) emit processesChanged();
    if (rootsDiffer) emit processRootsChanged();
    emit findingsChanged();
    emit statsChanged();
}

// Filtering

void AuditStore::scheduleFilter(bool immediate)
{
    setFiltering(true);
    m_parts->filterPass.schedule(m_filter, m_analysis->records, immediate);
}

void AuditStore::Parts::filterLanded(std::optional<RecordSelection> selection)
{
    if (selection) store.setFiltered(std::move(*selection));
    store.setFiltering(false);
}
