/*
 * Checks a throttle that runs its action on the first request, folds the requests that follow
 * within the interval into one trailing run, and lets `flush` run only what waits while `emitNow`
 * runs at once and restarts the interval.
 */
#include "Store/SignalThrottle.h"

#include "support/QtTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Lets the event loop run for a while, long enough for the throttle's interval to pass.
void runEventsFor(std::chrono::milliseconds span)
{
    // A steady clock keeps the wait from being cut short or stretched by wall-clock changes, and
    // each pass of events is capped at 5 ms.
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(SignalThrottle, ABurstEmitsOnceAtOnceAndOnceMoreAtTheEnd)
{
    int emitted = 0;
    SignalThrottle throttle([&] { ++emitted; }, 100ms);
    // The first of the five runs the action at once; the other four fold into the single pending
    // run.
    for (int i = 0; i < 5; ++i) throttle.request();
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(throttle.pending());
    ASSERT_TRUE(waitUntil([&] { return emitted == 2; }, guardLimitMs));
    EXPECT_FALSE(throttle.pending());
    runEventsFor(250ms);
    EXPECT_EQ(emitted, 2) << "nothing more was asked";
}

TEST(SignalThrottle, FlushEmitsOnlyWhatWaitsAndEmitNowStartsTheIntervalAgain)
{
    int emitted = 0;
    SignalThrottle throttle([&] { ++emitted; }, 100ms);
    throttle.request();
    throttle.flush();
    EXPECT_EQ(emitted, 1) << "nothing waited";
    // This request falls inside the interval the first emission opened, so it only waits.
    throttle.request();
    EXPECT_EQ(emitted, 1);
    throttle.flush();
    EXPECT_EQ(emitted, 2);
    runEventsFor(250ms);
    // The message describes a failure: the timer firing a run that `flush` already made.
    EXPECT_EQ(emitted, 2) << "the flushed emission came again from the timer";

    throttle.emitNow();
    EXPECT_EQ(emitted, 3);
    throttle.request();
    // `emitNow` opened a fresh interval, so this request must wait for the timer.
    EXPECT_EQ(emitted, 3) << "a request right after an emission waits";
    ASSERT_TRUE(waitUntil([&] { return emitted == 4; }, guardLimitMs));
}

} // namespace
