#include "Engine/Support/Memory.h"
#include "support/HeapPolicy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The address range a line of /proc/self/smaps opens a mapping with, in lower-case hex; a field's
// line starts with its name instead.
std::optional<std::pair<uintptr_t, uintptr_t>> mappingOpenedBy(const std::string &line)
{
    if (line.empty() || !std::isxdigit(uint8_t(line[0])) || std::isupper(uint8_t(line[0]))) return std::nullopt;
    const size_t dash = line.find('-');
    return std::pair{uintptr_t(std::stoull(line.substr(0, dash), nullptr, 16)),
                     uintptr_t(std::stoull(line.substr(dash + 1), nullptr, 16))};
}

// The kilobytes held in huge pages by the mappings that overlap [at, at + bytes).
size_t hugeKilobytesIn(const void *at, size_t bytes)
{
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    size_t kilobytes = 0;
    for (std::string line; std::getline(maps, line);) {
        if (const auto range = mappingOpenedBy(line))
            inside = range->first < uintptr_t(at) + bytes && uintptr_t(at) < range->second;
        else if (inside && line.starts_with("AnonHugePages:")) kilobytes += std::stoull(line.substr(14));
    }
    return kilobytes;
}

// The flags of the mapping that holds `at`, as smaps spells them (" rd wr mr ... ").
std::string flagsOfMapping(const void *at)
{
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        if (const auto range = mappingOpenedBy(line))
            inside = range->first <= uintptr_t(at) && uintptr_t(at) < range->second;
        else if (inside && line.starts_with("VmFlags:")) return line.substr(8) + " ";
    }
    return {};
}

bool hugePagesOff()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.empty() || text.find("[never]") != std::string::npos;
}

TEST(Memory, LargeBuffersAreMappedOnHugePageBoundariesAndCounted)
{
    const size_t before = Memory::mappedBytes();
    for (const size_t bytes : {Memory::largeBuffer, Memory::hugePage, 3 * Memory::hugePage + 100}) {
        auto *p = static_cast<uint8_t *>(Memory::allocate(bytes));
        if (bytes >= Memory::hugePage) {
            EXPECT_EQ(uintptr_t(p) % Memory::hugePage, 0u) << bytes;
        }
        EXPECT_GE(Memory::mappedBytes() - before, bytes) << bytes;
        // Writable to its last byte.
        p[0] = 1;
        p[bytes - 1] = 2;
        EXPECT_EQ(p[0] + p[bytes - 1], 3);
        Memory::release(p, bytes);
        EXPECT_EQ(Memory::mappedBytes(), before) << bytes;
    }
    void *small = Memory::allocate(100);
    EXPECT_EQ(Memory::mappedBytes(), before);
    Memory::release(small, 100);
}

// The kernel may place a mapping of whole huge pages on a boundary by itself, so the advice is
// what shows that a buffer was taken as one to map in huge pages.
TEST(Memory, BuffersFromOneHugePageUpAreAlignedAndAdvisedForHugePages)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no transparent huge pages";
    for (const size_t bytes : {Memory::hugePage, Memory::hugePage + 1, 3 * Memory::hugePage + 100}) {
        void *p = Memory::allocate(bytes);
        EXPECT_EQ(uintptr_t(p) % Memory::hugePage, 0u) << bytes;
        const std::string flags = flagsOfMapping(p);
        EXPECT_TRUE(flags.find(" hg ") != std::string::npos) << bytes << " bytes, mapped with flags" << flags;
        Memory::release(p, bytes);
    }
}

TEST(Memory, ShrinkKeepsTheFirstBytesAndGivesBackTheRest)
{
    const size_t before = Memory::mappedBytes();
    const size_t bytes = 2 * Memory::hugePage, kept = Memory::largeBuffer + 10;
    auto *p = static_cast<uint8_t *>(Memory::allocate(bytes));
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(i * 7);
    // Down to a size the heap would serve: left as it was.
    EXPECT_FALSE(Memory::shrink(p, bytes, Memory::largeBuffer - 1));
    EXPECT_EQ(p[bytes - 1], uint8_t((bytes - 1) * 7));
    ASSERT_TRUE(Memory::shrink(p, bytes, kept));
    EXPECT_LT(Memory::mappedBytes() - before, bytes);
    for (size_t i = 0; i < kept; ++i)
        if (p[i] != uint8_t(i * 7)) FAIL() << "byte " << i;
    Memory::release(p, kept);
    EXPECT_EQ(Memory::mappedBytes(), before);
}

TEST(Memory, PrefaultChangesNoByteInsideOrAroundItsRange)
{
    std::vector<uint8_t> bytes(24 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 1);
    Parallel::Pool pool(4);
    // Neither end on a page boundary.
    Memory::prefault(bytes.data() + 4097, bytes.size() - 9000, pool);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != uint8_t(i * 13 + 1)) FAIL() << "byte " << i;
}

// A load stopped while its pages are made present stops there: the stop reaches the caller, which
// would otherwise go on as if the load were still wanted.
TEST(Memory, PrefaultStopsWithTheCallersInterruption)
{
    struct Stopped : Parallel::Interruption {
        void check(uint64_t, uint64_t) override { throw std::runtime_error("stopped"); }
    } stopped;
    std::vector<uint8_t> bytes(24 << 20);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Parallel::Pool pool(threads);
        const Parallel::InterruptionScope scope(&stopped);
        EXPECT_THROW(Memory::prefault(bytes.data(), bytes.size(), pool), std::runtime_error);
    }
}

// One huge page at least in each: the kernel may lack free ones for the others.
TEST(Memory, LargeBuffersAndPrefaultedRangesTakeHugePagesWhereTheSystemOffersThem)
{
    if (hugePagesOff()) GTEST_SKIP() << "transparent huge pages are off";
    // Written by one thread, as a parse writes its storage.
    const size_t bytes = 8 * Memory::hugePage;
    auto *mapped = static_cast<uint8_t *>(Memory::allocate(bytes));
    std::memset(mapped, 1, bytes);
    EXPECT_GE(hugeKilobytesIn(mapped, bytes), Memory::hugePage / 1024);
    Memory::release(mapped, bytes);
    // From the heap, as a std::vector's elements are.
    std::vector<uint8_t> heap;
    heap.reserve(bytes + 12345);
    Parallel::Pool pool(4);
    Memory::prefault(heap.data(), heap.capacity(), pool);
    EXPECT_GE(hugeKilobytesIn(heap.data(), heap.capacity()), Memory::hugePage / 1024);
}

// After a large block is freed the heap would keep later ones of a few MiB in its arenas, where
// they stay resident between small blocks; mapped on their own, they are given back when freed.
TEST(Memory, LargeHeapBlocksStayMappedOnTheirOwnAfterOneIsFreed)
{
    if (!heapPolicyApplies) GTEST_SKIP() << "the sanitizer's allocator keeps its own";
    Memory::mapLargeBlocks();
    EXPECT_TRUE(largeHeapBlocksAreMapped());
}

} // namespace
