/*
 * Checks that every way of starting background work keeps the same promises. Work runs on a pool
 * thread. Its result reaches the receiver's thread through the event loop, never inside the
 * starting call, and is dropped if the receiver is destroyed first. The `starts` table feeds three
 * entry points through the same loops: plain `run`, `run` on one long-lived `Tasks`, and a future
 * handed to `whenDone`. Further tests cover `Tasks::wait` and its destructor, logging of work that
 * throws, the ordering `whenSettled` follows, `whenDone` on every way a future ends, `Series`
 * tickets and `releaseLater`. The tests drain the global thread pool and then pump events by hand,
 * so the order of those steps is what each check relies on.
 */
#include "Platform/Background.h"

#include "support/CapturedWarnings.h"
#include "support/QtTestSupport.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each way to start work, so every one is held to the same promises.
struct Start {
    // Label streamed into failure messages and traces, so a failing check names the entry point.
    const char *name;
    // Each entry adapts a different API to one shape: receiver, work returning an int, and a
    // callback taking that int.
    std::function<void(QObject *receiver, std::function<int()> work, std::function<void(int)> done)> start;
};

// A function-local static, so one `Tasks` is built on first use and is shared by every test and
// loop pass that picks the "Tasks::run" entry.
Background::Tasks &sharedTasks()
{
    static Background::Tasks tasks;
    return tasks;
}

const Start starts[] = {
    {"run", [](QObject *receiver, auto work, auto done) { Background::run(receiver, work, done); }},
    {"Tasks::run", [](QObject *receiver, auto work, auto done) { sharedTasks().run(receiver, work, done); }},
    {"whenDone",
     [](QObject *receiver, auto work, auto done) {
         // Wraps the work in a future and unwraps its result in the callback, so `done` receives a
         // plain int like the other two entries.
         Background::whenDone(Background::future(work), receiver, [done](QFuture<int> ended) { done(ended.result()); });
     }},
};

TEST(Background, DeliversOnTheReceiversThreadAndNeverInsideTheCall)
{
    for (const Start &s : starts) {
        QObject receiver;
        // Atomic because the pool thread writes it while the test thread later reads it.
        std::atomic<QThread *> workedOn{nullptr};
        QThread *deliveredOn = nullptr;
        int delivered = 0;
        s.start(
            &receiver,
            [&] {
                workedOn = QThread::currentThread();
                return 7;
            },
            [&](int result) {
                deliveredOn = QThread::currentThread();
                delivered = result;
            });
        // Ended, its result waiting for the event loop.
        QThreadPool::globalInstance()->waitForDone();
        // The pool has drained, so the work has ended and its result is posted, yet nothing has
        // landed. This shows delivery waits for the event loop rather than running on the worker
        // or inside `start`.
        EXPECT_EQ(delivered, 0) << s.name;
        ASSERT_TRUE(waitUntil([&] { return delivered != 0; })) << s.name;
        EXPECT_EQ(delivered, 7) << s.name;
        EXPECT_EQ(deliveredOn, receiver.thread()) << s.name;
        // The work ran somewhere other than the receiver's thread.
        EXPECT_NE(workedOn.load(), receiver.thread()) << s.name;
    }
}

TEST(Background, AResultIsDroppedOnceItsReceiverIsGone)
{
    for (const Start &s : starts) {
        // Gone while the work runs, and gone after the result was posted but before it landed.
        for (const bool whileWorking : {true, false}) {
            auto receiver = std::make_unique<QObject>();
            QSemaphore going;
            bool delivered = false;
            s.start(
                receiver.get(),
                [&] {
                    // In the "while working" case the work blocks until the receiver has been
                    // destroyed, so the result is produced with no receiver left.
                    if (whileWorking) going.acquire();
                    return 1;
                },
                [&](int) { delivered = true; });
            // In the "once posted" case the pool is drained first, so the result is already queued
            // when the receiver goes.
            if (!whileWorking) QThreadPool::globalInstance()->waitForDone();
            receiver.reset();
            if (whileWorking) going.release();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            // Two passes give a delivery that needs more than one hop a chance to run; the flag
            // must still stay false.
            QCoreApplication::processEvents();
            EXPECT_FALSE(delivered) << s.name << (whileWorking ? " while working" : " once posted");
        }
    }
}

// Slow to move: the post takes long enough for a wait that ends too early to show.
struct SlowDone {
    bool *delivered;
    explicit SlowDone(bool *delivered) : delivered(delivered) {}
    // Every move sleeps 20 ms. If `wait` returned before the callback was fully handed to the
    // event loop, the single `processEvents` below would find nothing to deliver.
    SlowDone(SlowDone &&other) noexcept : delivered(other.delivered) { std::this_thread::sleep_for(20ms); }
    void operator()(int) const { *delivered = true; }
};

TEST(Background, TasksWaitUntilEveryResultIsPosted)
{
    QObject receiver;
    bool delivered = false;
    QSemaphore going;
    {
        Background::Tasks tasks;
        tasks.run(
            &receiver,
            [&] {
                going.acquire();
                return 1;
            },
            SlowDone(&delivered));
        // The work is blocked on the semaphore, so a 50 ms wait times out and reports false.
        EXPECT_FALSE(tasks.wait(50ms)); // still working
        going.release();
        EXPECT_TRUE(tasks.wait(std::chrono::milliseconds(guardLimitMs)));
        // Posted once the wait is over: a single pass of the event loop hands it over.
        QCoreApplication::processEvents();
        EXPECT_TRUE(delivered);

        // The destructor waits too.
        delivered = false;
        tasks.run(
            &receiver,
            [&] {
                going.acquire();
                return 1;
            },
            SlowDone(&delivered));
        // A detached thread releases the work 50 ms later. The `Tasks` destructor at the closing
        // brace must therefore block until the work ends and its result is posted; `going`
        // outlives that block.
        std::thread([&] {
            std::this_thread::sleep_for(50ms);
            going.release();
        }).detach();
    }
    // One pass after the destructor suffices, because the destructor waited for the post.
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
}

TEST(Background, WorkThatThrowsHandsNothingBackAndIsLogged)
{
    // Collects warnings in the named category for the check on the thrown message.
    const CapturedWarnings logged("quillmarsh.platform");
    QObject receiver;
    bool delivered = false;
    Background::Tasks tasks;
    tasks.run(
        &receiver, []() -> int { throw std::runtime_error("the disk went away"); }, [&](int) { delivered = true; });
    EXPECT_TRUE(tasks.wait(std::chrono::milliseconds(guardLimitMs)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(logged.joined().contains("the disk went away")) << logged.joined().toStdString();
}

// What snapshot mode waits on before each picture: every result of each way to start work has
// landed, and what landing started has too.
TEST(Background, WhenSettledFollowsTheLastResultThatWasStillToCome)
{
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        QObject receiver;
        QSemaphore going;
        std::vector<std::string> order;
        s.start(
            &receiver,
            [&] {
                going.acquire();
                return 1;
            },
            [&](int) {
                order.push_back("first landed");
                // A result that starts more work: the program is not idle until that lands too.
                s.start(
                    &receiver, [] { return 2; }, [&](int) { order.push_back("second landed"); });
            });
        // Registered while the first work is still blocked, so it must wait for both results.
        Background::whenSettled(&receiver, [&] { order.push_back("settled"); });
        // Held back while the work cannot end.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(order.empty());
        going.release();
        ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
        EXPECT_EQ(order, (std::vector<std::string>{"first landed", "second landed", "settled"}));
    }
}

TEST(Background, WhenSettledIsNeitherHeldByResultsThatNeverLandNorCalledForAReceiverGone)
{
    QObject receiver;
    int settled = 0;
    // Nothing to wait for: called on a later pass of the event loop, never inside the call.
    Background::whenSettled(&receiver, [&] { ++settled; });
    EXPECT_EQ(settled, 0);
    ASSERT_TRUE(waitUntil([&] { return settled == 1; }));

    // Work that failed, and a result whose receiver went while it was posted.
    Background::run(
        &receiver, []() -> int { throw std::runtime_error("no"); }, [](int) {});
    auto gone = std::make_unique<QObject>();
    Background::run(
        gone.get(), [] { return 1; }, [](int) {});
    QThreadPool::globalInstance()->waitForDone();
    // This receiver is destroyed after its result was posted, so that result never lands; it too
    // must not hold `whenSettled` back.
    gone.reset();
    Background::whenSettled(&receiver, [&] { ++settled; });
    EXPECT_TRUE(waitUntil([&] { return settled == 2; }));

    // Settled when asked, but work was handed out before the answer landed: it waits for that.
    QSemaphore going;
    bool landed = false;
    Background::whenSettled(&receiver, [&] {
        ++settled;
        // Runs inside the settled callback, so it fails if the callback fires before the result
        // landed.
        EXPECT_TRUE(landed);
    });
    Background::run(
        &receiver,
        [&] {
            going.acquire();
            return 1;
        },
        [&](int) { landed = true; });
    // The work is still blocked, so `settled` stays at 2 through these passes.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(settled, 2);
    going.release();
    EXPECT_TRUE(waitUntil([&] { return settled == 3; }));

    auto waiter = std::make_unique<QObject>();
    // The waiter is destroyed before any pass of the event loop, so its callback must never run.
    Background::whenSettled(waiter.get(), [&] { ++settled; });
    waiter.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(settled, 3);
}

TEST(Background, WhenDoneHandsOverFinishedFailedAndCancelledFutures)
{
    enum class End { finished, failed, cancelled };
    struct Case {
        const char *name;
        End end;
        // When false, the promise ends before `whenDone` is called.
        bool elsewhere; // ended on another thread, after the call
    };
    const Case cases[] = {
        {"finished before", End::finished, false},
        {"finished elsewhere", End::finished, true},
        {"failed", End::failed, true},
        {"cancelled", End::cancelled, true},
        {"cancelled before", End::cancelled, false},
    };
    for (const Case &c : cases) {
        QObject receiver;
        // Shared, because the `end` lambda copies the pointer and may run on another thread.
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        const auto end = [c, promise] {
            if (c.end == End::finished) promise->addResult(5);
            if (c.end == End::failed) promise->setException(std::make_exception_ptr(std::runtime_error("broke")));
            // Cancels through a future of the promise; `finish` then ends it.
            if (c.end == End::cancelled) promise->future().cancel();
            promise->finish();
        };
        if (!c.elsewhere) end();
        std::optional<QFuture<int>> handed;
        QThread *deliveredOn = nullptr;
        Background::whenDone(promise->future(), &receiver, [&](QFuture<int> ended) {
            handed = ended;
            deliveredOn = QThread::currentThread();
        });
        EXPECT_FALSE(handed) << c.name;
        // The "elsewhere" cases end the promise on a joined thread after `whenDone` was called, so
        // both orders are covered.
        if (c.elsewhere) std::thread(end).join();
        ASSERT_TRUE(waitUntil([&] { return handed.has_value(); })) << c.name;
        EXPECT_EQ(deliveredOn, receiver.thread()) << c.name;
        EXPECT_TRUE(handed->isFinished()) << c.name;
        switch (c.end) {
        case End::finished: EXPECT_EQ(handed->result(), 5) << c.name; break;
        // Waiting on the failed future rethrows the exception stored by `setException`.
        case End::failed: EXPECT_THROW(handed->waitForFinished(), std::runtime_error) << c.name; break;
        case End::cancelled:
            EXPECT_TRUE(handed->isCanceled()) << c.name;
            EXPECT_EQ(handed->resultCount(), 0) << c.name;
            break;
        }
        // Handed over once.
        handed.reset();
        // One more pass proves the callback is not run a second time.
        QCoreApplication::processEvents();
        EXPECT_FALSE(handed) << c.name;
    }
}

TEST(Background, TheLatestTicketOfASeriesWins)
{
    Background::Series series;
    // A ticket goes stale once a later ticket is drawn or the series is cancelled. Generations
    // grow, and a ticket drawn after `cancel` starts fresh.
    const Background::Ticket first = series.next();
    EXPECT_FALSE(first.stale());
    const Background::Ticket second = series.next();
    EXPECT_TRUE(first.stale());
    EXPECT_FALSE(second.stale());
    EXPECT_GT(second.generation(), first.generation());
    series.cancel();
    EXPECT_TRUE(second.stale());
    EXPECT_FALSE(series.next().stale());
}

TEST(Background, ReleaseLaterFreesTheLastReferenceOnThePool)
{
    struct Marker {
        std::atomic<QThread *> *freedOn;
        ~Marker() { *freedOn = QThread::currentThread(); }
    };
    std::atomic<QThread *> freedOn{nullptr};
    // The copy from a temporary runs the temporary's destructor on this thread, so the next line
    // clears the mark.
    auto held = std::make_shared<const Marker>(Marker{&freedOn});
    freedOn = nullptr; // the temporary's
    auto other = held;
    // One of two references goes to the pool; `other` still holds the object, so nothing is
    // destroyed.
    Background::releaseLater(std::move(held));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(freedOn.load(), nullptr); // still held elsewhere
    Background::releaseLater(std::move(other));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_NE(freedOn.load(), nullptr);
    // The last reference was dropped on a pool thread, so the destructor ran there and not on the
    // test thread.
    EXPECT_NE(freedOn.load(), QThread::currentThread());
}

} // namespace
