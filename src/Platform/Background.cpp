#include "Platform/Background.h"

#include <vector>

namespace Background {

namespace {

// Results still to come back, and who waits for there to be none.
struct Settling {
    std::atomic<int64_t> awaited{0};
    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<Detail::Destination>, std::shared_ptr<std::function<void()>>>> waiting;
};

Settling &settling()
{
    // Never destroyed: a result may be released on the pool while the process ends.
    static Settling &shared = *new Settling;
    return shared;
}

// Hands done over once nothing is awaited, checking again when it lands: work may have been handed
// out in between.
void handOverWhenSettled(std::shared_ptr<Detail::Destination> destination, std::shared_ptr<std::function<void()>> done)
{
    Settling &s = settling();
    {
        const std::lock_guard lock(s.lock);
        if (s.awaited.load() > 0) {
            s.waiting.emplace_back(std::move(destination), std::move(done));
            return;
        }
    }
    destination->post([destination, done] {
        if (settling().awaited.load() > 0) handOverWhenSettled(destination, done);
        else (*done)();
    });
}

void released()
{
    Settling &s = settling();
    if (s.awaited.fetch_sub(1) != 1) return;
    // Taken under the lock a waiter is added under, after the count fell: none is missed.
    decltype(s.waiting) ready;
    {
        const std::lock_guard lock(s.lock);
        ready.swap(s.waiting);
    }
    for (auto &[destination, done] : ready) handOverWhenSettled(std::move(destination), std::move(done));
}

} // namespace

void whenSettled(QObject *receiver, std::function<void()> done)
{
    handOverWhenSettled(std::make_shared<Detail::Destination>(receiver),
                        std::make_shared<std::function<void()>>(std::move(done)));
}

namespace Detail {

Awaited::Awaited() : m_held((settling().awaited.fetch_add(1), nullptr), [](void *) { released(); }) {}

Destination::Destination(QObject *receiver) : m_target(std::make_shared<Target>())
{
    m_target->receiver = receiver;
    // Without a context, so called directly: on the receiver's thread as it goes, before its posted
    // events are removed.
    m_watch = QObject::connect(receiver, &QObject::destroyed, [target = std::weak_ptr<Target>(m_target)] {
        if (const std::shared_ptr<Target> held = target.lock()) {
            const std::lock_guard lock(held->lock);
            held->receiver = nullptr;
        }
    });
}

Destination::~Destination()
{
    QObject::disconnect(m_watch);
}

void Destination::post(std::function<void()> deliver)
{
    const std::lock_guard lock(m_target->lock);
    if (m_target->receiver) QMetaObject::invokeMethod(m_target->receiver, std::move(deliver), Qt::QueuedConnection);
}

} // namespace Detail

bool Tasks::wait(std::optional<std::chrono::milliseconds> longest)
{
    std::unique_lock lock(m_count->lock);
    const auto idle = [this] { return m_count->running == 0; };
    if (!longest) {
        m_count->idle.wait(lock, idle);
        return true;
    }
    return m_count->idle.wait_for(lock, *longest, idle);
}

} // namespace Background
