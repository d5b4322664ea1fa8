/*
 * Replaces the C allocation functions, operator new and delete, and a set of pthread, semaphore,
 * sleep and yield calls for the whole executable, and counts their use on a thread while a
 * RealtimeTrap is alive there. Each replacement bumps a thread-local counter if the thread is
 * armed, then passes the call on to the C library. The trap's constructor clears and arms,
 * violations() takes a snapshot, and the destructor disarms. In sanitizer builds all of this
 * compiles away and the trap reports zeros, so callers need available() to tell a clean run from
 * an unwatched one.
 */
#include "realtime_trap.h"

#include <sstream>

#if defined(__SANITIZE_ADDRESS__) || defined(TAVRIN_SANITIZE_BUILD)
// AddressSanitizer brings its own malloc and free, which the replacements below would displace.
// The second macro lets the build switch the trap off where the compiler does not define the
// first.
#define TAVRIN_TRAP_AVAILABLE 0
#else
#define TAVRIN_TRAP_AVAILABLE 1
#endif

#if TAVRIN_TRAP_AVAILABLE

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
// glibc's own allocator entry points. They link directly, so malloc below needs no dlsym lookup,
// which could itself allocate and come back into malloc.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace
{

// Plain thread-locals: the interposers must not allocate to reach them.
thread_local bool armed = false;
// Per thread, like the flag, so work on other threads never shows up in a trap's figures.
thread_local tavrin::test::RealtimeViolations counts;

inline void countAllocation()
{
    if (armed)
        ++counts.allocations;
}

inline void countLock()
{
    if (armed)
        ++counts.locks;
}

inline void countWait()
{
    if (armed)
        ++counts.waits;
}

// The real functions, resolved once at start-up so that no lookup (which may allocate or lock)
// happens while a trap is armed. A call that arrives before start-up resolves on the spot.
template <typename Fn>
struct Real
{
    const char* name;
    Fn function = nullptr;

    Fn get()
    {
        // RTLD_NEXT searches the objects after this one, so it finds the library's function and
        // not the replacement of the same name below, which would call itself without end.
        if (function == nullptr)
            function = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        return function;
    }
};

Real<int (*)(pthread_mutex_t*)> realMutexLock { "pthread_mutex_lock" };
Real<int (*)(pthread_mutex_t*)> realMutexTrylock { "pthread_mutex_trylock" };
Real<int (*)(pthread_mutex_t*, const struct timespec*)> realMutexTimedlock { "pthread_mutex_timedlock" };
Real<int (*)(pthread_rwlock_t*)> realRwlockRdlock { "pthread_rwlock_rdlock" };
Real<int (*)(pthread_rwlock_t*)> realRwlockWrlock { "pthread_rwlock_wrlock" };
Real<int (*)(pthread_spinlock_t*)> realSpinLock { "pthread_spin_lock" };
Real<int (*)(pthread_cond_t*, pthread_mutex_t*)> realCondWait { "pthread_cond_wait" };
Real<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> realCondTimedwait { "pthread_cond_timedwait" };
Real<int (*)(sem_t*)> realSemWait { "sem_wait" };
Real<int (*)(sem_t*, const struct timespec*)> realSemTimedwait { "sem_timedwait" };
Real<int (*)(const struct timespec*, struct timespec*)> realNanosleep { "nanosleep" };
Real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)> realClockNanosleep { "clock_nanosleep" };
Real<int (*)(useconds_t)> realUsleep { "usleep" };
Real<int (*)()> realSchedYield { "sched_yield" };

// Priority 101 is the earliest open to programs, so this runs before ordinary static constructors
// that might take a lock. The Real objects are constant-initialised, so their names are already in
// place by then.
__attribute__((constructor(101))) void resolveRealFunctions()
{
    realMutexLock.get();
    realMutexTrylock.get();
    realMutexTimedlock.get();
    realRwlockRdlock.get();
    realRwlockWrlock.get();
    realSpinLock.get();
    realCondWait.get();
    realCondTimedwait.get();
    realSemWait.get();
    realSemTimedwait.get();
    realNanosleep.get();
    realClockNanosleep.get();
    realUsleep.get();
    realSchedYield.get();
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size)
{
    countAllocation();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size)
{
    // Counts as one allocation whether the block grows, shrinks or moves; a move is not counted as
    // a free as well.
    countAllocation();
    return __libc_realloc(p, size);
}

void free(void* p)
{
    // Freeing null releases nothing, so it is not counted.
    if (p != nullptr && armed)
        ++counts.frees;
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
    // Failure is reported through the return value, as POSIX asks, and leaves the caller's pointer
    // untouched.
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    countLock();
    return realMutexLock.get()(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m)
{
    // Counted before the attempt, so a trylock that finds the mutex busy still counts as a lock.
    countLock();
    return realMutexTrylock.get()(m);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
    countLock();
    return realMutexTimedlock.get()(m, t);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    countLock();
    return realRwlockRdlock.get()(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    countLock();
    return realRwlockWrlock.get()(l);
}

int pthread_spin_lock(pthread_spinlock_t* l)
{
    countLock();
    return realSpinLock.get()(l);
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    countWait();
    return realCondWait.get()(c, m);
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    countWait();
    return realCondTimedwait.get()(c, m, t);
}

int sem_wait(sem_t* s)
{
    countWait();
    return realSemWait.get()(s);
}

int sem_timedwait(sem_t* s, const struct timespec* t)
{
    countWait();
    return realSemTimedwait.get()(s, t);
}

int nanosleep(const struct timespec* req, struct timespec* rem)
{
    countWait();
    return realNanosleep.get()(req, rem);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    countWait();
    return realClockNanosleep.get()(clock, flags, req, rem);
}

int usleep(useconds_t us)
{
    countWait();
    return realUsleep.get()(us);
}

int sched_yield()
{
    // Giving up the processor counts as a wait, although the call may return at once.
    countWait();
    return realSchedYield.get()();
}

} // extern "C"

// operator new/delete go through malloc/free in libstdc++, but a replacement here makes the
// count independent of how the standard library was built.
void* operator new(size_t size)
{
    // Counted here and then sent straight to __libc_malloc: going through malloc above would count
    // one new twice.
    countAllocation();
    // A request for 0 bytes asks for 1, because operator new must return a non-null pointer even
    // then.
    if (void* p = __libc_malloc(size ? size : 1))
        return p;
    std::abort();
}

void* operator new[](size_t size)
{
    // No count of its own, since the call it forwards to already makes one.
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    // Uses the replacement free above, which does the counting and ignores null.
    free(p);
}

void operator delete[](void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

#endif // TAVRIN_TRAP_AVAILABLE

namespace tavrin::test
{

std::string RealtimeViolations::describe() const
{
    std::ostringstream s;
    s << allocations << " allocations, " << frees << " frees, " << locks << " locks, " << waits << " waits";
    return s.str();
}

#if TAVRIN_TRAP_AVAILABLE

RealtimeTrap::RealtimeTrap()
{
    // Cleared before arming, so every trap starts from zero whatever an earlier one on this thread
    // left behind.
    counts = {};
    armed = true;
}

RealtimeTrap::~RealtimeTrap()
{
    armed = false;
}

RealtimeViolations RealtimeTrap::violations() const
{
    // Disarmed while the counts are copied, then put back as it was, so taking a snapshot in the
    // middle of a trap neither adds to the figures nor ends the watch. The copy is independent:
    // calling describe() on it may allocate and raise the live counts, but not the figures it
    // prints.
    const bool wasArmed = armed;
    armed = false;
    RealtimeViolations v = counts;
    armed = wasArmed;
    return v;
}

bool RealtimeTrap::available()
{
    return true;
}

#else

RealtimeTrap::RealtimeTrap() = default;
RealtimeTrap::~RealtimeTrap() = default;
RealtimeViolations RealtimeTrap::violations() const
{
    // All zeros here means that nothing was watched, not that nothing happened.
    return {};
}
bool RealtimeTrap::available()
{
    return false;
}

#endif

} // namespace tavrin::test
