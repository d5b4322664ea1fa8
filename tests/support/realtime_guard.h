// Counts what the audio thread must never do (heap allocations through operator new, mutex and
// read-write lock acquisitions) while a piece of code runs on the calling thread. The counting
// replacements live in tests/dsp/realtime_guard.cpp, linked once into the test executable.
#pragma once

#include <utility>

namespace tavrin::test
{

struct RealtimeCounts
{
    long allocations = 0;
    long locks = 0;
};

namespace detail
{
void beginRealtimeCount() noexcept;
RealtimeCounts endRealtimeCount() noexcept;
} // namespace detail

// Runs f() and returns how many allocations and lock acquisitions it made on this thread.
template <typename F>
RealtimeCounts countRealtimeViolations(F&& f)
{
    detail::beginRealtimeCount();
    std::forward<F>(f)();
    return detail::endRealtimeCount();
}

} // namespace tavrin::test
