// Counts heap allocations, frees, lock acquisitions and waits made by the current thread while
// a RealtimeTrap is alive. Linked into a test executable, it interposes the C library's
// allocator and the pthread locking and sleeping calls for the whole process, including plug-in
// modules loaded into it, so code on the audio path can be checked for real-time safety.
//
// Linux (glibc) only; in sanitizer builds the trap is unavailable (the sanitizer owns malloc)
// and available() returns false.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::test
{

struct RealtimeViolations
{
    uint64_t allocations = 0; // malloc, calloc, realloc, aligned allocations (operator new included)
    uint64_t frees = 0;       // free of a non-null pointer (operator delete included)
    uint64_t locks = 0;       // mutex, rwlock and spin-lock acquisitions, including try-locks
    uint64_t waits = 0;       // condition waits, semaphore waits, sleeps and yields

    uint64_t total() const { return allocations + frees + locks + waits; }
    std::string describe() const;
};

class RealtimeTrap
{
public:
    RealtimeTrap();  // arms the trap on the calling thread
    ~RealtimeTrap(); // disarms it

    RealtimeTrap(const RealtimeTrap&) = delete;
    RealtimeTrap& operator=(const RealtimeTrap&) = delete;

    // What the calling thread did since construction.
    RealtimeViolations violations() const;

    static bool available();
};

} // namespace tavrin::test
