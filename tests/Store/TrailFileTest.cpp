#include "Store/TrailFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// A file of many slices is read side by side into one buffer that holds it byte for byte. While
// someone holds it open for writing it is read, never mapped, however large.
TEST(TrailFile, ReadsALargeFileWholeOnAnyPool)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.bsm").toStdString();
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
    QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/trail-XXXXXX" : QDir::tempPath() + "/trail-XXXXXX");
    const std::string path = dir.filePath("big.bsm").toStdString();
    const std::vector<uint8_t> written(size_t(3) << 20, 0x5a);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(written.data()), std::streamsize(written.size()));
    Parallel::Pool pool(2);
    const TrailFile::Contents contents = TrailFile::read(path, pool);
    ASSERT_EQ(contents.error, 0);
    ASSERT_TRUE(contents.bytes && contents.bytes->mapping()) << "not mapped: the folder's file system refuses leases";
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_TRUE(std::equal(contents.bytes->begin(), contents.bytes->end(), written.begin(), written.end()));
}

} // namespace
