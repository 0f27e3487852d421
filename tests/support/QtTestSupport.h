#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QThreadPool>

#include <functional>

// The limit of a wait for a condition that only needs time (work on the pool, the event loop's
// later turns): one no slow machine reaches, a sanitizer build on a loaded one included. Waits
// that guard a speed, or expect nothing to happen, give their own.
inline constexpr int guardLimitMs = 60'000;

// Spins the event loop until the condition holds or the timeout passes; true when it held.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = guardLimitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets the work views hand to the shared pool land: waits for the pool, then runs what its results
// posted, until nothing is left running. Not waitForDone(): a live capture's reader stays on the
// pool as long as the capture, with its thread released, so only the counted threads are awaited.
inline void settlePool()
{
    do {
        while (QThreadPool::globalInstance()->activeThreadCount() > 0) QThread::msleep(1);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
}

// settlePool, then turns of the event loop until one delivers nothing that asks for another: no
// layout request, queued call or timer. A layout settles over several turns, and an inspector
// fills its rows in slices of time, more of them on a busy machine. A running animation never goes
// quiet, so the turns are bounded.
inline void settleEvents(int mostTurns = 500)
{
    struct Watch : QObject {
        bool busy = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            const QEvent::Type type = event->type();
            busy = busy || type == QEvent::LayoutRequest || type == QEvent::MetaCall || type == QEvent::Timer;
            return false;
        }
    } watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    for (int turn = 0; turn < mostTurns; ++turn) {
        settlePool();
        watch.busy = false;
        QCoreApplication::processEvents();
        if (!watch.busy) break;
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
}
