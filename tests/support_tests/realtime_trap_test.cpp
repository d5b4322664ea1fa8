#include "realtime_trap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <thread>
#include <vector>

using tavrin::test::RealtimeTrap;

namespace
{

class RealtimeTrapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! RealtimeTrap::available())
            GTEST_SKIP() << "the trap is unavailable in sanitizer builds";
    }
};

} // namespace

TEST_F(RealtimeTrapTest, PlainArithmeticOnExistingMemoryIsClean)
{
    std::vector<float> buffer(4096, 0.5f);
    RealtimeTrap trap;
    float sum = 0.0f;
    for (auto& v : buffer)
    {
        v *= 0.25f;
        sum += v;
    }
    EXPECT_GT(sum, 0.0f);
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}

TEST_F(RealtimeTrapTest, CountsOperatorNewAndDeleteAndLibcAllocations)
{
    RealtimeTrap trap;
    // Called explicitly: a new-expression paired with its delete may be elided by the compiler.
    void* p = ::operator new(64);
    ::operator delete(p);
    char* copy = strdup("a string copied by the C library");
    std::free(copy);
    const auto v = trap.violations();
    EXPECT_GE(v.allocations, 2u);
    EXPECT_GE(v.frees, 2u);
}

TEST_F(RealtimeTrapTest, CountsMutexLocksAndSleeps)
{
    std::mutex m;
    RealtimeTrap trap;
    {
        std::lock_guard<std::mutex> lock(m);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1));
    const auto v = trap.violations();
    EXPECT_EQ(v.locks, 1u);
    EXPECT_GE(v.waits, 1u);
}

TEST_F(RealtimeTrapTest, IgnoresOtherThreads)
{
    RealtimeTrap trap;
    std::thread other;
    {
        // Starting the thread allocates on this thread; only what comes after is checked.
        other = std::thread([] {
            for (int i = 0; i < 100; ++i)
                delete new int(i);
        });
    }
    const auto before = trap.violations().total();
    other.join();
    const auto after = trap.violations().total();
    // join waits (counted), but none of the other thread's 100 allocations appear here.
    EXPECT_LT(after - before, 10u);
}
