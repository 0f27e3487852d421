#pragma once

#include <cstdlib>
#include <malloc.h>

// Whether a heap block of a few MiB, asked for after a larger one was freed, is mapped on its own
// rather than kept in the heap's arenas.
inline bool largeHeapBlocksAreMapped()
{
    // Through volatile pointers, so that the calls are made.
    void *volatile freed = std::malloc(16 << 20);
    std::free(freed);
    const size_t before = mallinfo2().hblkhd;
    void *volatile block = std::malloc(4 << 20);
    const bool mapped = mallinfo2().hblkhd >= before + (4 << 20);
    std::free(block);
    return mapped;
}

// The sanitizers bring an allocator of their own, which keeps its own policy.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool heapPolicyApplies = false;
#else
inline constexpr bool heapPolicyApplies = true;
#endif
