// Counts what a real-time audio callback must never do: heap allocations (operator new and, on
// glibc, the malloc family) and mutex locks (on glibc), made on the calling thread while a guard
// is alive. Other threads are not counted, so a test's framework can keep working around it.
//
//     const auto counts = tavrin::test::countRealtimeViolations([&] { familyProcess(...); });
//     EXPECT_EQ(counts.allocations, 0);
//     EXPECT_EQ(counts.locks, 0);
//
// The counting replacements live in tests/dsp/realtime_guard.cpp; link it once per executable.
#pragma once

namespace tavrin::test
{

struct RealtimeCounts
{
    long allocations = 0;
    long locks = 0;
};

class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();
    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;

    // Counts since construction.
    RealtimeCounts counts() const noexcept;

    // Whether malloc-family calls and mutex locks are observed in this build (operator new
    // always is; the others are not under AddressSanitizer or off glibc).
    static bool observesMalloc() noexcept;
    static bool observesLocks() noexcept;

private:
    RealtimeCounts start;
};

template <typename Function>
RealtimeCounts countRealtimeViolations(Function&& function)
{
    RealtimeGuard guard;
    function();
    return guard.counts();
}

} // namespace tavrin::test
