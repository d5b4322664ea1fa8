// Counts the calls of the global allocation functions (every form of operator new) made on the
// calling thread while an AllocationCounter is alive. The replacement functions live in
// tests/dsp/allocation_counter.cpp and forward to malloc and free.
#pragma once

namespace tavrin::test
{

class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations on this thread since construction.
    long count() const noexcept;

private:
    long start;
    bool wasCounting;
};

} // namespace tavrin::test
