#pragma once

#include "Engine/Record/AuditRecord.h"
#include "Store/LoadControl.h"
#include "Store/TrailLoad.h"
#include "Store/TrailSource.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class StoreJob;

// What a job asks of the store while it makes its change. The store is the one host; tests bring
// their own, to play the pool's part by hand.
class JobHost {
public:
    using Job = std::shared_ptr<StoreJob>;

    virtual const std::vector<TrailSource> &sources() const = 0;
    // Adds the source under the next ids and says the sources changed; returns its id.
    virtual int64_t addSource(TrailSource source, std::vector<AuditRecord> records) = 0;
    // Takes the source out, without a word (`sourcesDropped` says it once for any number); returns
    // its name, or nothing when no source has the id.
    virtual std::optional<std::string> dropSource(int64_t sourceID) = 0;
    virtual void sourcesDropped() = 0;
    // A control for the job's work on the pool, whose room leaves `reserved` for what follows it.
    virtual std::shared_ptr<LoadControl> control(uint64_t reserved) = 0;
    // Work on the pool; its result comes back on the store's thread while the store lives.
    virtual void sizeFiles(std::vector<std::optional<std::string>> natives,
                           std::function<void(std::vector<int64_t>)> sized) = 0;
    virtual void readFile(std::optional<std::string> native, std::shared_ptr<LoadControl> control,
                          std::function<void(std::shared_ptr<TrailLoad::Loaded>)> read) = 0;
    // The loading step shown, and a sentence for the user.
    virtual void say(std::string step) = 0;
    virtual void report(QString error) = 0;
    // Whether the job still changes the sources: one dropped (closed, undone) takes up nothing more.
    virtual bool changing(const StoreJob &job) const = 0;
    // Its change is made; it waits for a rebuild that covers it.
    virtual void changeMade(const Job &job) = 0;
    // It undid its own change, and ends cancelled.
    virtual void undone(const Job &job) = 0;

protected:
    ~JobHost() = default;
};

// One change of the sources asked for: its kind, the future its caller waits on, its own error,
// the control of its work on the pool, and what it changed, to undo it. A kind starts the change
// (it ends through the host's `changeMade` or `undone`) and says what undoing it meant.
class StoreJob : public std::enable_shared_from_this<StoreJob> {
public:
    // Files read and decoded on the pool, each a source once taken up, in the order given.
    class Load {
    public:
        Load(TrailSource::Kind sourceKind, std::vector<TrailLoad::Location> files);
        void start(StoreJob &job, JobHost &host);
        QString undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t held) const;

    private:
        struct File {
            TrailLoad::Location location;
            int64_t bytes = 0;                         // its size, once the load has looked
            std::shared_ptr<TrailLoad::Loaded> loaded; // once its work is done
        };
        void startBatch(StoreJob &job, JobHost &host);
        void fileRead(StoreJob &job, JobHost &host, size_t index, std::shared_ptr<TrailLoad::Loaded> loaded);
        void takeUp(StoreJob &job, JobHost &host);
        // Ends the load midway and undoes it: its sources go, the files still being read are left.
        void fail(StoreJob &job, JobHost &host, QString sentence);

        TrailSource::Kind m_sourceKind;
        // The files are taken against the room in order, a batch at a time: those of [batchStart,
        // batchEnd) run side by side under one control, `running` of them still on the pool. Once
        // the guard has stopped a file of a batch beside others (`winding` while the batch ends),
        // the call goes on one file at a time from that file.
        std::vector<File> m_files;
        size_t m_next = 0;
        bool m_sized = false;
        size_t m_batchStart = 0, m_batchEnd = 0, m_running = 0;
        bool m_winding = false, m_oneAtATime = false;
        // The sentences of the files the guard refused, each with its own figure, and the last other one.
        std::vector<QString> m_refused;
        QString m_fileError;
    };

    // Records kept as a new source.
    struct Import {
        TrailSource source;
        std::vector<AuditRecord> records;
        void start(StoreJob &job, JobHost &host);
        QString undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t held) const;
    };

    // A source taken out.
    struct Removal {
        int64_t sourceID = 0;
        void start(StoreJob &job, JobHost &host);
        QString undone(const StoreJob &job, const std::exception_ptr &stopped, uint64_t held) const;
    };

    using Kind = std::variant<Load, Import, Removal>;

    explicit StoreJob(Kind kind);
    StoreJob(const StoreJob &) = delete;
    StoreJob &operator=(const StoreJob &) = delete;

    const Kind &kind() const { return m_kind; }
    // Makes its change, or starts the work the change needs first.
    void start(JobHost &host);
    // What the user reads when the rebuild that covered it failed with `stopped` and its change
    // was undone, given the sources before the undo; empty when it changed nothing.
    QString undone(const std::exception_ptr &stopped, const std::vector<TrailSource> &sources) const;

    QFuture<void> future() const { return m_promise.future(); }
    bool finished() const { return future().isFinished(); }
    // Cancelled when its change was undone, so that whoever waits does not take it as made.
    void finish(bool cancelled);

    // Empty while it has not failed.
    const QString &error() const { return m_error; }
    void setError(QString error) { m_error = std::move(error); }

    // The work of it on the pool: cancelled, or let go once the job changes nothing more.
    void cancelWork();
    void releaseWork() { m_control.reset(); }

    // What it changed: the sources it added (names, ids), the name of the one it removed.
    const std::vector<std::string> &added() const { return m_added; }
    const std::vector<int64_t> &addedIDs() const { return m_addedIDs; }
    const std::optional<std::string> &removed() const { return m_removed; }

private:
    // Every source a job adds comes in here, so that its undo knows it.
    void add(JobHost &host, TrailSource source, std::vector<AuditRecord> records);
    QString addedUndone(const char *verb, const std::exception_ptr &stopped, uint64_t held) const;

    Kind m_kind;
    QPromise<void> m_promise;
    QString m_error;
    std::shared_ptr<LoadControl> m_control;
    std::vector<std::string> m_added;
    std::vector<int64_t> m_addedIDs;
    std::optional<std::string> m_removed;
};

// The store's jobs: they change the sources one at a time, in the order asked. Once a job has made
// its change it waits for a rebuild that covers it, and the next job starts meanwhile.
class StoreJobs {
public:
    using Pointer = std::shared_ptr<StoreJob>;

    // Queues the job; the future finishes once it is published or undone.
    QFuture<void> enqueue(Pointer job);

    // Takes the queued jobs up while none is changing the sources, each handed to `start`, which
    // makes its change or starts its work. A job that makes its change at once calls back in here:
    // the loop takes them up one after another rather than one inside the other, and the call
    // from inside returns false.
    template <typename Start>
    bool startQueued(Start start)
    {
        if (m_starting) return false;
        m_starting = true;
        while (!m_changing && !m_queued.empty()) {
            m_changing = std::move(m_queued.front());
            m_queued.pop_front();
            const Pointer job = m_changing; // not a reference to m_changing, which its start may reset
            start(job);
        }
        m_starting = false;
        return true;
    }

    // The job making its change now, if any.
    const Pointer &changing() const { return m_changing; }
    // Its change is made: it waits for a rebuild.
    void changeMade(Pointer job);
    // The changes made and not yet published.
    const std::vector<Pointer> &changed() const { return m_changed; }
    // A rebuild published or undid every change made.
    void clearChanged() { m_changed.clear(); }
    // The job no longer changes anything; its work on the pool is let go.
    void end(const Pointer &job);
    // Everything asked for goes, and the work of the one changing is cancelled; the caller finishes them.
    std::vector<Pointer> dropAll();
    // Cancels the work of the job changing, if any.
    void cancelWork();

    bool busy() const { return m_changing || !m_queued.empty() || !m_changed.empty(); }
    // Every job not yet finished, wherever it waits: here, or in `covered` (a rebuild's).
    std::vector<Pointer> unfinished(const std::vector<Pointer> &covered) const;

private:
    std::deque<Pointer> m_queued;
    bool m_starting = false;
    Pointer m_changing;             // the job making its change now
    std::vector<Pointer> m_changed; // changes made, not yet published
};
