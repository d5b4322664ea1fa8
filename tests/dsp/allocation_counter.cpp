// Replacement global allocation functions that count calls per thread, for tests that prove a
// processing call never allocates.
#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{

// Sends the replaced forms of global new through two helpers that raise a per-thread total while a
// flag is set, and the deletes through free. An AllocationCounter notes the total, sets the flag
// and reports the growth since then; its destructor puts the flag back. Both variables are
// thread-local, so no lock is needed, and a counter does not see what other threads allocate.
thread_local long allocations = 0;
thread_local bool counting = false;

void* allocate(std::size_t size)
{
    // Counted before malloc runs, so a request that then fails is included too.
    if (counting)
        ++allocations;
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a non-null pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    // posix_memalign accepts only powers of two that are multiples of sizeof(void*), so a smaller
    // alignment is raised: with 8-byte pointers, 4 becomes 8 and 64 stays 64.
    const std::size_t a = static_cast<std::size_t>(alignment) < sizeof(void*) ? sizeof(void*)
                                                                               : static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so an escaping bad_alloc would end the program; catching it gives
    // the null that nothrow callers expect.
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(size, alignment); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(size, alignment); } catch (...) { return nullptr; }
}

// Memory from malloc and from posix_memalign is released by the same free, so the delete forms can
// ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace tavrin::test
{

AllocationCounter::AllocationCounter() noexcept : start(allocations), wasCounting(counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restores the earlier flag instead of clearing it, so a nested counter that ends leaves the
    // outer one counting.
    counting = wasCounting;
}

long AllocationCounter::count() const noexcept
{
    return allocations - start;
}

} // namespace tavrin::test

TEST(AllocationCounter, CountsEveryFormOfOperatorNewInsideItsScopeOnly)
{
    // Allocated before the counter exists, so it must not appear in the count.
    void* before = ::operator new(8);
    tavrin::test::AllocationCounter counter;
    void* plain = ::operator new(16);
    void* array = ::operator new[](16);
    void* aligned = ::operator new(64, std::align_val_t { 64 });
    void* quiet = ::operator new(16, std::nothrow);
    EXPECT_EQ(counter.count(), 4);
    ::operator delete(plain);
    ::operator delete[](array);
    ::operator delete(aligned, std::align_val_t { 64 });
    ::operator delete(quiet);
    ::operator delete(before);
    // Still the four blocks from plain to quiet: frees do not lower the total.
    EXPECT_EQ(counter.count(), 4);
}
