// Counting replacements behind RealtimeGuard: the global operator new and delete, and on glibc
// (outside AddressSanitizer, which owns the allocator there) the malloc family and
// pthread_mutex_lock, each forwarding to the real implementation.
#include "realtime_guard.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
#define TAVRIN_TEST_INTERPOSE_LIBC 1
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{

// Constant-initialised thread-locals: reading them allocates nothing, even from inside malloc.
thread_local int armedDepth = 0;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

inline void noteAllocation() noexcept
{
    if (armedDepth > 0)
        ++allocationCount;
}

void* allocateOrThrow(std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment) < sizeof(void*) ? sizeof(void*)
                                                                               : static_cast<std::size_t>(alignment);
    void* p = nullptr;
#if defined(_WIN32)
    p = _aligned_malloc(size != 0 ? size : 1, a);
#else
    if (posix_memalign(&p, a, size != 0 ? size : 1) != 0)
        p = nullptr;
#endif
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void releaseAligned(void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

} // namespace

namespace tavrin::test
{

RealtimeGuard::RealtimeGuard() noexcept : start { allocationCount, lockCount }
{
    ++armedDepth;
}

RealtimeGuard::~RealtimeGuard()
{
    --armedDepth;
}

RealtimeCounts RealtimeGuard::counts() const noexcept
{
    return RealtimeCounts { allocationCount - start.allocations, lockCount - start.locks };
}

bool RealtimeGuard::observesMalloc() noexcept
{
    return observesLocks();
}

bool RealtimeGuard::observesLocks() noexcept
{
#if defined(TAVRIN_TEST_INTERPOSE_LIBC)
    return true;
#else
    return false;
#endif
}

} // namespace tavrin::test

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow(size, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow(size, a); } catch (...) { return nullptr; }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }

#if defined(TAVRIN_TEST_INTERPOSE_LIBC)

// glibc lets a program replace its allocator by defining these; forwarding to its own entry
// points keeps one heap, so memory from either side may be freed by the other.
extern "C" {

void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}

void free(void* p)
{
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

// The real lock is looked up on first use, so a lock taken before static initialisation works.
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockFunction = int (*)(pthread_mutex_t*);
    static LockFunction real = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (armedDepth > 0)
        ++lockCount;
    return real(mutex);
}

} // extern "C"

#endif
