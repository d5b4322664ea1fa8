// Counting replacements for the global allocation functions and the pthread lock calls, for
// countRealtimeViolations. Only the calling thread's activity inside a counting window is counted;
// everything is forwarded to the real implementation.
#include "realtime_guard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace
{

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size != 0 ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}

// The real lock functions, resolved on first use: static initialisers elsewhere may lock before
// this file's own initialisers have run.
template <typename Fn>
Fn realFunction(std::atomic<Fn>& slot, const char* name)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwFn = int (*)(pthread_rwlock_t*);

std::atomic<MutexFn> realMutexLock { nullptr };
std::atomic<MutexFn> realMutexTryLock { nullptr };
std::atomic<RwFn> realReadLock { nullptr };
std::atomic<RwFn> realWriteLock { nullptr };

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (counting)
        ++locks;
    return realFunction(realMutexLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m)
{
    if (counting)
        ++locks;
    return realFunction(realMutexTryLock, "pthread_mutex_trylock")(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    if (counting)
        ++locks;
    return realFunction(realReadLock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    if (counting)
        ++locks;
    return realFunction(realWriteLock, "pthread_rwlock_wrlock")(l);
}

} // extern "C"

namespace tavrin::test::detail
{

void beginRealtimeCount() noexcept
{
    allocations = 0;
    locks = 0;
    counting = true;
}

RealtimeCounts endRealtimeCount() noexcept
{
    counting = false;
    return RealtimeCounts { allocations, locks };
}

} // namespace tavrin::test::detail

// The guard itself must see what it is meant to catch, or every test that relies on it passes
// vacuously.
TEST(RealtimeGuard, CountsAnAllocationAndALockMadeInsideTheWindow)
{
    std::mutex mutex;
    const auto counts = tavrin::test::countRealtimeViolations([&] {
        std::vector<int> v(16);
        std::lock_guard<std::mutex> lock(mutex);
        v[0] = 1;
    });
    EXPECT_GE(counts.allocations, 1);
    EXPECT_GE(counts.locks, 1);
}
