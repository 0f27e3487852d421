#include "Engine/Record/TrailFile.h"

#include "Engine/Record/FileMapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Folder {
public:
    explicit Folder(const std::string &base)
    {
        std::string pattern = base + (base.ends_with('/') ? "" : "/") + "trail-XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~Folder()
    {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A file of many slices is read side by side into one buffer that holds it byte for byte. While
// someone holds it open for writing it is read, never mapped, however large.
TEST(TrailFile, ReadsALargeFileWholeOnAnyPool)
{
    ASSERT_TRUE(FileMapping::startWatch({}));
    const Folder folder(testing::TempDir());
    const std::string path = folder.file("big.bsm");
    std::vector<uint8_t> written((size_t(20) << 20) + 3);
    uint32_t state = 7;
    for (uint8_t &byte : written) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 24);
    }
    std::ofstream writer(path, std::ios::binary);
    writer.write(reinterpret_cast<const char *>(written.data()), std::streamsize(written.size())).flush();

    for (const unsigned threads : {1u, 4u}) {
        Parallel::Pool pool(threads);
        const TrailFile::Contents contents = TrailFile::read(path, pool);
        ASSERT_EQ(contents.error, 0);
        ASSERT_TRUE(contents.bytes);
        EXPECT_FALSE(contents.bytes->mapping());
        EXPECT_TRUE(std::equal(contents.bytes->begin(), contents.bytes->end(), written.begin(), written.end()))
            << threads << " threads";
    }
}

// Where the file can be leased it is used in place, and keeps what was read when it is then cut.
TEST(TrailFile, AMappedFileCutAfterwardsKeepsItsBytes)
{
    ASSERT_TRUE(FileMapping::startWatch({}));
    const Folder folder(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : testing::TempDir());
    const std::string path = folder.file("big.bsm");
    const std::vector<uint8_t> written(size_t(3) << 20, 0x5a);
    write(path, written);
    Parallel::Pool pool(2);
    const TrailFile::Contents contents = TrailFile::read(path, pool);
    ASSERT_EQ(contents.error, 0);
    ASSERT_TRUE(contents.bytes && contents.bytes->mapping()) << "not mapped: the folder's file system refuses leases";
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_TRUE(std::equal(contents.bytes->begin(), contents.bytes->end(), written.begin(), written.end()));
}

} // namespace
