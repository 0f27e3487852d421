/*
 * Delays each filter change with a single-shot precise timer, then runs the newest pending pass
 * over its own records snapshot on the pool and hands the result to `landed` on the receiver's
 * thread. Each schedule replaces the pending pass and takes a ticket from `m_series`; the ticket
 * is checked while selecting, to stop early, and again on landing, to drop the result. An inactive
 * filter lands the whole snapshot at once, and a failed pass lands nullopt.
 */
#include "Store/FilterPass.h"

#include "Platform/Logging.h"

#include <exception>

FilterPass::FilterPass(QObject *receiver, Background::Tasks &tasks,
                       std::function<void(std::optional<RecordSelection>)> landed)
    : m_receiver(receiver)
    , m_tasks(tasks)
    , m_landed(std::move(landed))
    , m_pool(&Parallel::Pool::shared(), [](Parallel::Pool *) {})
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(std::chrono::milliseconds(180));
    QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
}

void FilterPass::schedule(const EventFilter &filter, RecordSnapshot records, bool immediate)
{
    m_timer.stop();
    // The filter is prepared here once, on this thread, and travels with the records it applies
    // to.
    m_pending = std::make_shared<Pass>(Pass{filter, std::move(records), filter.pass(), m_series.next()});
    if (immediate) run();
    else m_timer.start();
}

void FilterPass::run()
{
    if (!m_pending) return;
    // Moving clears `m_pending`, so a later timeout or a second run does nothing until the next
    // schedule.
    std::shared_ptr<Pass> pass = std::move(m_pending);

    // No selection work is needed: every record passes.
    if (!pass->filter.isActive()) return m_landed(RecordSelection(pass->records));

    m_tasks.run(
        m_receiver,
        [pass, pool = m_pool]() -> RecordSelection::Positions {
            const auto superseded = [&] { return pass->ticket.stale(); };
            try {
                std::optional<std::vector<uint32_t>> positions = pass->filter.select(*pass->records, pass->prepared,
                                                                                     *pool, superseded);
                if (positions) return std::make_shared<const std::vector<uint32_t>>(std::move(*positions));
            } catch (...) {
                // Out of memory, most likely: the list on show stays, and the pass ends rather than
                // leaving the store filtering for ever.
                qCWarning(lcStore).noquote() << "A filter pass failed:" << failureText(std::current_exception());
            }
            return nullptr;
        },
        [this, pass](RecordSelection::Positions matching) {
            // A newer schedule took over, so this result is dropped and nothing lands.
            if (pass->ticket.stale()) return;
            if (matching) m_landed(RecordSelection(pass->records, std::move(matching)));
            else m_landed(std::nullopt);
        });
}
