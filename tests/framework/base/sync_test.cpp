/*
 * Checks the framework's thread, lock and condition types against real threads. Worker threads
 * report through atomics or through flags guarded by the lock under test, and the test thread
 * reads them after a join, under that lock or by polling. Waits that depend on another thread have
 * a time limit or a watchdog, so a broken type shows up as a failed check rather than a hang.
 */
#include "framework/base/sync.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Korvane::Details::Sync::condition;
using Korvane::Details::Sync::critical_section;
using Korvane::Details::Sync::scoped_lock;
using Korvane::Details::Sync::thread;

// The limit for polling and for the watchdog; it costs time only when something has gone wrong.
constexpr auto kTimeout = std::chrono::seconds(10);

// Polls `done` until it holds or the timeout passes, so no test can hang.
template <class Predicate>
bool eventually(Predicate done)
{
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Filled by the worker and read by the test thread. `ran` is set last, so once it reads true the
// stack size is final.
struct StackProbe {
    std::atomic<std::size_t> stackSize {0};
    std::atomic<bool> ran {false};
};

void probeStack(StackProbe* probe)
{
    pthread_attr_t attributes;
    // If the attributes can't be read, stackSize stays 0 and the size check at the end of the test
    // fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        probe->stackSize = size;
        pthread_attr_destroy(&attributes);
    }
    // Touch most of the promised stack, so a smaller one would crash here.
    volatile char big[12 << 20];
    // The two writes touch both ends of the 12 MiB array, and volatile keeps the compiler from
    // dropping them. An 8 MiB stack could not hold it.
    big[0] = 1;
    big[sizeof big - 1] = 1;
    probe->ran = true;
}

TEST(SyncThread, RunsWithSixteenMebibyteStack)
{
    StackProbe probe;
    {
        thread worker(&probeStack, &probe);
        ASSERT_TRUE(worker.joinable());
        ASSERT_TRUE(eventually([&] { return probe.ran.load(); }));
        worker.join();
        EXPECT_FALSE(worker.joinable());
    }
    EXPECT_GE(probe.stackSize.load(), std::size_t {16} << 20);
}

TEST(SyncThread, EmptyJoinDoesNothingAndMoveJoinsTheRunningThreadFirst)
{
    thread empty;
    EXPECT_FALSE(empty.joinable());
    // With no thread to wait for, join must return at once.
    empty.join();

    struct Gate {
        std::atomic<bool> open {false};
        std::atomic<bool> finished {false};
    };
    // Declared before the threads, because both threads keep a pointer to their gate.
    Gate first, second;
    auto runGate = [](Gate* gate) {
        // Up to 10000 sleeps of 1 ms, so a thread gives up after ten seconds or a little more even
        // if its gate never opens.
        for (int i = 0; i < 10000 && !gate->open.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gate->finished = true;
    };
    using Fn = void (*)(Gate*);
    // The lambda captures nothing, so it converts to the plain function pointer passed here.
    thread target(static_cast<Fn>(runGate), &first);
    thread source(static_cast<Fn>(runGate), &second);

    std::atomic<bool> moved {false};
    // The assignment must block until the thread held by `target` ends, so it runs on a thread of
    // its own and leaves the test free to open the gate.
    std::thread mover([&] {
        target = std::move(source);
        moved = true;
    });
    // Gives the mover time to reach the assignment. If it starts late, `moved` is still false and
    // the check holds anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(moved.load()); // still waiting for the first thread
    first.open = true;
    ASSERT_TRUE(eventually([&] { return moved.load(); }));
    mover.join();
    EXPECT_TRUE(first.finished.load());
    EXPECT_FALSE(source.joinable());
    EXPECT_TRUE(target.joinable());
    second.open = true;
    // `target` now holds the second thread, so this join waits for the second gate's function.
    target.join();
    EXPECT_TRUE(second.finished.load());
}

TEST(SyncCriticalSection, TryLockFailsElsewhereAndRecursesOnOwner)
{
    critical_section section;
    section.lock();
    EXPECT_TRUE(section.tryLock()); // recursive on the owner
    // Two locks and one unlock leave the section held once, so the other thread's attempt must
    // fail.
    section.unlock();

    // -1 means the thread has not reported, so it can't be mistaken for either answer.
    std::atomic<int> otherResult {-1};
    std::thread other([&] { otherResult = section.tryLock() ? 1 : 0; });
    other.join();
    EXPECT_EQ(otherResult.load(), 0);
    section.unlock();

    std::thread after([&] {
        bool entered = section.tryLock();
        otherResult = entered ? 1 : 0;
        // Only a successful tryLock may be undone, and it must be undone on the thread that took
        // it.
        if (entered) {
            section.unlock();
        }
    });
    after.join();
    EXPECT_EQ(otherResult.load(), 1);
}

TEST(SyncCondition, WaitWithPredicateWakes)
{
    critical_section section;
    condition ready;
    // Both flags are plain bools, so they are read and written only while `section` is held.
    bool flag = false;
    bool gaveUp = false;

    // Wakes the waiter if the signal never comes, so the test fails instead of hanging.
    std::mutex watchdogMutex;
    std::condition_variable watchdogStop;
    bool testDone = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> wait(watchdogMutex);
        // False means the time ran out with testDone still unset; a normal end skips the wake-up.
        if (!watchdogStop.wait_for(wait, kTimeout, [&] { return testDone; })) {
            scoped_lock hold(section);
            gaveUp = true;
            ready.wakeOne();
        }
    });

    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scoped_lock hold(section);
        flag = true;
        ready.wakeOne();
    });

    {
        scoped_lock hold(section);
        // Checking in a loop covers a wake-up without a signal, and also a signal sent before the
        // wait began: the flag is then already true and wait isn't called.
        while (!flag && !gaveUp) {
            ready.wait(section);
        }
        EXPECT_TRUE(flag);
        EXPECT_FALSE(gaveUp);
    }
    signaller.join();
    {
        std::lock_guard<std::mutex> stop(watchdogMutex);
        // Set under the watchdog's mutex, so the change can't slip in between its check and its
        // sleep, where the notification would be lost.
        testDone = true;
    }
    watchdogStop.notify_one();
    watchdog.join();
}

} // namespace
