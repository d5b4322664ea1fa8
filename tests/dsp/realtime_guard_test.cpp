// The guard that the real-time tests rely on must itself see allocations and locks, or those
// tests would pass vacuously.
#include "realtime_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using tavrin::test::countRealtimeViolations;
using tavrin::test::RealtimeGuard;

namespace
{

// Checks that the real-time guard counts allocations and mutex locks on the guarded thread and
// ignores allocations on another thread. Two tests run a lambda through countRealtimeViolations,
// and the last holds a RealtimeGuard for a scope and reads its counts. Tested pointers are stored
// in this volatile variable, so the compiler has to treat the memory as used and cannot drop the
// allocation.
void* volatile sink = nullptr;

} // namespace

TEST(RealtimeGuard, SeesOperatorNewAndMallocOnTheGuardedThread)
{
    const auto viaNew = countRealtimeViolations([] {
        auto v = std::make_unique<std::vector<int>>(100);
        sink = v.get();
    });
    EXPECT_GE(viaNew.allocations, 1);

    if (! RealtimeGuard::observesMalloc())
        GTEST_SKIP() << "malloc is not observed in this build";
    const auto viaMalloc = countRealtimeViolations([] {
        void* p = std::malloc(64);
        sink = p;
        std::free(p);
    });
    EXPECT_GE(viaMalloc.allocations, 1);
}

TEST(RealtimeGuard, SeesAMutexLock)
{
    if (! RealtimeGuard::observesLocks())
        GTEST_SKIP() << "locks are not observed on this platform";
    std::mutex m;
    const auto counts = countRealtimeViolations([&] { std::lock_guard<std::mutex> lock(m); });
    EXPECT_EQ(counts.locks, 1);
}

TEST(RealtimeGuard, DoesNotCountAllocationsOfOtherThreads)
{
    std::atomic<bool> go { false };
    std::atomic<bool> done { false };
    // Started before the guard exists, because constructing a std::thread allocates on this
    // thread.
    std::thread worker([&] {
        while (! go.load())
            std::this_thread::yield();
        auto v = std::make_unique<std::vector<int>>(1000);
        sink = v.get();
        done.store(true);
    });

    tavrin::test::RealtimeCounts counts;
    {
        RealtimeGuard guard;
        go.store(true);
        // Waiting on atomics takes no mutex and allocates nothing, so this thread's counts stay at
        // zero.
        while (! done.load())
            std::this_thread::yield();
        counts = guard.counts();
    }
    worker.join();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
}
