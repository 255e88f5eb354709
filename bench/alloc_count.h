// Counts every heap allocation of the benchmark program: the global
// operator new is replaced. Include it in one file of a program only.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// g++ 12 takes the free() in the matching operator delete for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

inline std::atomic<uint64_t> g_allocations{0};

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
