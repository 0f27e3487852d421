#include "Views/Kit/PoolWork.h"

#include "support/CapturedWarnings.h"
#include "support/QtTestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// A request that fails, in its work or where the view takes its result, ends as one that was
// superseded would: the view keeps what it showed and stops saying it is busy. The failure is not
// lost: it is logged under the views' category.
TEST(PoolWork, AFailedRequestEndsItsPendingStateAndIsLogged)
{
    struct Case {
        const char *name;
        bool workThrows; // else the view's done throws
        const char *says;
    };
    const Case cases[] = {
        {"work throws", true, "the rows could not be sorted"},
        {"done throws", false, "the model would not take the rows"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedWarnings logged("quillmarsh.views");
        QObject owner;
        int pendingChanges = 0;
        PoolWork::Latest latest([&] { ++pendingChanges; });
        bool took = false;
        latest.run(
            &owner,
            [&c](const PoolWork::Ticket &) {
                if (c.workThrows) throw std::runtime_error(c.says);
                return 1;
            },
            [&](int) {
                took = true;
                throw std::runtime_error(c.says);
            });
        EXPECT_TRUE(latest.pending());
        ASSERT_TRUE(waitUntil([&] { return !latest.pending(); }));
        EXPECT_EQ(pendingChanges, 2);
        EXPECT_EQ(took, !c.workThrows);
        EXPECT_TRUE(logged.joined().contains(c.says)) << logged.joined().toStdString();
    }
}

// Work stopped at a checkpoint because a newer request came is no failure: nothing is logged,
// and the newer request's result is what the view takes.
TEST(PoolWork, AWalkStoppedByANewerRequestIsNoFailure)
{
    const CapturedWarnings logged("quillmarsh.views");
    QObject owner;
    PoolWork::Latest latest;
    std::atomic<bool> started{false}, release{false};
    int taken = 0;
    latest.run(
        &owner,
        [&](const PoolWork::Ticket &ticket) {
            const PoolWork::StopWhenStale stop(ticket);
            started = true;
            while (!release) std::this_thread::yield();
            Parallel::checkpoint();
            return 1;
        },
        [&](int value) { taken = value; });
    while (!started) std::this_thread::yield();
    latest.run(
        &owner, [](const PoolWork::Ticket &) { return 2; }, [&](int value) { taken = value; });
    release = true;
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(waitUntil([&] { return !latest.pending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(taken, 2);
    EXPECT_TRUE(logged.joined().isEmpty()) << logged.joined().toStdString();
}

} // namespace
