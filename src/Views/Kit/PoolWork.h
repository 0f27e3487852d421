#pragma once

#include "Engine/Support/Parallel.h"
#include "Platform/Background.h"
#include "Platform/Logging.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// What a view derives from a whole list (rows, sorts, counts, lookups) is derived on the shared
// thread pool from the snapshots it captured, never from the view, and handed back on the main
// thread; meanwhile the view keeps showing what it had.
namespace PoolWork {

using Background::releaseLater;
using Background::Ticket;

// Thrown at a checkpoint of work a newer request superseded: no handler of std::exception takes it
// for a failure of its own, and it is no failure to log.
struct Superseded {};

// Makes a request's ticket the thread's interruption while it lives: engine work that passes
// checkpoints (Parallel::checkpoint) stops there once a newer request was made.
class StopWhenStale final : public Parallel::Interruption {
public:
    explicit StopWhenStale(Ticket ticket) : m_ticket(std::move(ticket)), m_scope(this) {}
    void check(uint64_t, uint64_t) override
    {
        if (m_ticket.stale()) throw Superseded{};
    }

private:
    Ticket m_ticket;
    Parallel::InterruptionScope m_scope;
};

// For tests: while one lives, the results of derivations wait on the main thread, still pending,
// as on a machine too busy to finish them; the last one gone lets them land in the order they were
// asked for. Main thread only.
class HoldResults {
public:
    HoldResults() { ++state().holds; }
    ~HoldResults()
    {
        if (--state().holds > 0) return;
        while (!state().held.empty()) {
            auto first = state().held.begin();
            std::function<void()> land = std::move(first->second);
            state().held.erase(first);
            land();
        }
    }
    HoldResults(const HoldResults &) = delete;
    HoldResults &operator=(const HoldResults &) = delete;

    // Lands now, or later when held; `order` is when it was asked for.
    static void land(uint64_t order, std::function<void()> landing)
    {
        if (state().holds > 0) state().held.emplace(order, std::move(landing));
        else landing();
    }
    static uint64_t nextOrder() { return ++state().asked; }

private:
    struct State {
        int holds = 0;
        uint64_t asked = 0;
        std::map<uint64_t, std::function<void()>> held;
    };
    static State &state()
    {
        static State held;
        return held;
    }
};

// The latest of a series of requests. Each supersedes those before: their results are dropped
// when they land. Kept by the view that makes the requests, as a member.
class Latest {
public:
    // Told when pending() changes.
    explicit Latest(std::function<void()> pendingChanged = {}) : m_pendingChanged(std::move(pendingChanged)) {}

    // Runs work(ticket) on the pool; done(result) follows on the main thread if `owner` still lives
    // and no newer request was made. Work or done that throws ends the request and is logged; what
    // the view shows stays.
    template <typename Work, typename Done>
    void run(QObject *owner, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work &, const Ticket &>;
        const Ticket ticket = m_series.next();
        const uint64_t order = HoldResults::nextOrder();
        setPending(true);
        // Kept by the owner, so `this` lives as long as a result can land.
        Background::run(
            owner,
            [work = std::move(work), ticket]() mutable -> std::optional<Result> {
                try {
                    return work(ticket);
                } catch (const Superseded &) {
                    return std::nullopt;
                } catch (...) {
                    qCWarning(lcViews).noquote()
                        << "A view's derivation failed:" << failureText(std::current_exception());
                    return std::nullopt;
                }
            },
            [this, owner = QPointer<QObject>(owner), ticket, order,
             done = std::make_shared<Done>(std::move(done))](std::optional<Result> result) {
                auto landed = std::make_shared<std::optional<Result>>(std::move(result));
                HoldResults::land(order, [this, owner, ticket, done, landed] {
                    if (!owner || ticket.stale()) return;
                    setPending(false);
                    if (!*landed) return; // nothing to show: the view keeps what it had
                    try {
                        (*done)(std::move(**landed));
                    } catch (...) {
                        qCWarning(lcViews).noquote()
                            << "A view could not take its derivation:" << failureText(std::current_exception());
                    }
                });
            });
    }

    bool pending() const { return m_pending; }
    // Drops the request under way, if any.
    void cancel()
    {
        m_series.cancel();
        setPending(false);
    }

private:
    void setPending(bool pending)
    {
        if (pending == m_pending) return;
        m_pending = pending;
        if (m_pendingChanged) m_pendingChanged();
    }

    Background::Series m_series;
    bool m_pending = false;
    std::function<void()> m_pendingChanged;
};

} // namespace PoolWork
