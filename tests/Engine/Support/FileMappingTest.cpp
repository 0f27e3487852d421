#include "Engine/Support/FileMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A folder of its own on a file system whose files can be leased: memory where it is mounted
// (the temporary folder may be an overlay, whose files are never mapped), else the temporary one.
class LeasableFolder {
public:
    LeasableFolder()
    {
        for (const std::string &base : {std::string("/dev/shm"), testing::TempDir()}) {
            std::string pattern = base + (base.ends_with('/') ? "" : "/") + "mapping-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                m_path = pattern;
                return;
            }
        }
    }
    ~LeasableFolder()
    {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 24);
    }
    return bytes;
}

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

std::unique_ptr<FileMapping> mapFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapping = FileMapping::map(fd);
    // The mapping keeps what it needs: the caller's descriptor may go at once.
    ::close(fd);
    return mapping;
}

uint64_t sum(const uint8_t *bytes, size_t size)
{
    uint64_t total = 0;
    for (size_t i = 0; i < size; ++i) total = total * 31 + bytes[i];
    return total;
}

// Whoever changes the file waits until the mapping holds a copy of it; a reader that never stops
// meanwhile sees neither a gap nor a changed byte.
TEST(FileMapping, KeepsTheBytesMappedWhenTheFileIsChanged)
{
    const struct Case {
        const char *name;
        std::function<void(const std::string &)> change;
    } cases[] = {
        {"emptied by another process",
         [](const std::string &path) { ASSERT_EQ(std::system((": > '" + path + "'").c_str()), 0); }},
        // Such a writer is told to try again while the copy is made, as the kernel tells it of any lease.
        {"truncated by a process that will not wait",
         [](const std::string &path) {
             const std::string retry = "for i in $(seq 100); do truncate -s 0 '" + path
                                       + "' 2>/dev/null && exit 0; sleep 0.1; done; exit 1";
             ASSERT_EQ(std::system(retry.c_str()), 0);
         }},
        {"cut to half", [](const std::string &path) { ASSERT_EQ(::truncate(path.c_str(), 3 << 19), 0); }},
        {"rewritten in place",
         [](const std::string &path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             const std::vector<uint8_t> other = pattern(4096, 99);
             ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 8192), ssize_t(other.size()));
             ::close(fd);
         }},
        {"written anew", [](const std::string &path) { write(path, pattern(1000, 5)); }},
    };
    const LeasableFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("trail.bsm");
        const std::vector<uint8_t> original = pattern(3 << 20, 7);
        write(path, original);
        const std::unique_ptr<FileMapping> mapping = mapFile(path);
        ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
        EXPECT_FALSE(mapping->isCopy());
        ASSERT_EQ(mapping->size(), original.size());

        const uint64_t expected = sum(original.data(), original.size());
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0}, reads{0};
        std::thread reader([&] {
            while (!done.load() || reads.load() < 2) {
                if (sum(mapping->data(), mapping->size()) != expected) ++wrong;
                ++reads;
            }
        });
        c.change(path);
        done = true;
        reader.join();

        EXPECT_TRUE(mapping->isCopy());
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(std::memcmp(mapping->data(), original.data(), original.size()), 0);
    }
}

TEST(FileMapping, MapsNothingThatCouldChangeUnseen)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    write(path, pattern(2 << 20, 3));
    ASSERT_TRUE(mapFile(path)) << "not mapped: the folder's file system refuses leases";

    {
        // Its writer could change it without asking anyone.
        const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_FALSE(mapFile(path)) << "open for writing";
        ::close(writer);
    }
    const std::string small = folder.file("small.bsm");
    write(small, pattern(FileMapping::smallest - 1, 3));
    EXPECT_FALSE(mapFile(small)) << "smaller than is worth a lease";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(FileMapping::map(ends[0])) << "a pipe";
    ::close(ends[0]);
    ::close(ends[1]);
}

// Each lease holds a descriptor open.
TEST(FileMapping, HoldsABoundedNumberOfLeases)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    write(path, pattern(FileMapping::smallest, 11));
    std::vector<std::unique_ptr<FileMapping>> mappings;
    for (size_t i = 0; i < FileMapping::mostLeased; ++i) {
        mappings.push_back(mapFile(path));
        ASSERT_TRUE(mappings.back()) << i;
    }
    EXPECT_FALSE(mapFile(path));
    mappings.pop_back();
    EXPECT_TRUE(mapFile(path));
}

} // namespace
