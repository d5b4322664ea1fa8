// The threads of the test process, for tests of what starts and stops threads (Linux only: the
// count comes from /proc).
#pragma once

#if defined(__linux__)

#include <filesystem>

namespace tavrin::test
{

// One entry per thread under /proc/self/task, whatever the thread's name.
inline int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace tavrin::test

#endif
