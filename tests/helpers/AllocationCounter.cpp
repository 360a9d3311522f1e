/*
 * Counts heap traffic per thread by replacing every global operator new and delete with versions
 * that bump two thread-local tallies, then call malloc, aligned_alloc or free. An
 * AllocationCounter copies the tallies when it is made and answers their growth since then. It
 * therefore sees only the thread that made it, and counters may nest.
 */
#include "helpers/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals with constant initialisers: reading them never allocates.
thread_local std::size_t allocationsOnThread = 0;
thread_local std::size_t deallocationsOnThread = 0;

void* allocate (std::size_t size) noexcept
{
    ++allocationsOnThread;
    // A zero-byte request becomes one byte, because malloc(0) may answer null, which orThrow would
    // turn into bad_alloc.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    ++allocationsOnThread;
    // Alignment is raised to at least a pointer's size, and the size is rounded up to a whole
    // multiple of it, as aligned_alloc expects: 100 bytes at 64 become 128, and 0 bytes at 4
    // become 8.
    const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    const auto rounded = (std::max (size, std::size_t { 1 }) + align - 1) / align * align;
    return std::aligned_alloc (align, rounded);
}

void release (void* p) noexcept
{
    // Freeing null counts nothing, so deleting a null pointer leaves deallocations() unchanged.
    if (p != nullptr)
    {
        ++deallocationsOnThread;
        std::free (p);
    }
}

void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

// Both answers are differences from this snapshot of the calling thread's tallies.
AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart (allocationsOnThread), deallocationsAtStart (deallocationsOnThread)
{
}

std::size_t AllocationCounter::allocations() const noexcept
{
    return allocationsOnThread - allocationsAtStart;
}

std::size_t AllocationCounter::deallocations() const noexcept
{
    return deallocationsOnThread - deallocationsAtStart;
}

// Every replaceable form of the global allocation functions.
void* operator new (std::size_t size) { return orThrow (allocate (size)); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
// The nothrow forms pass a failed allocation back as null; the others throw std::bad_alloc through
// orThrow.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }

// Every delete form ignores its size, alignment or nothrow argument and goes through the one
// counting release.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
