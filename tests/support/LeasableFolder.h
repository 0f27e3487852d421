#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <stdlib.h>

// A folder of its own on a file system whose files can be leased: memory where it is mounted
// (the temporary folder may be an overlay, whose files are never mapped), else the temporary one.
// Removed with what it holds, children's files included, when the scope ends.
class LeasableFolder {
public:
    explicit LeasableFolder(const char *prefix = "mapping")
    {
        for (const std::string &base : {std::string("/dev/shm"), testing::TempDir()}) {
            std::string pattern = base + (base.ends_with('/') ? "" : "/") + prefix + "-XXXXXX";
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
    LeasableFolder(const LeasableFolder &) = delete;
    LeasableFolder &operator=(const LeasableFolder &) = delete;

    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// `size` bytes that differ from seed to seed and from place to place, so a changed or misplaced
// byte shows.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 24);
    }
    return bytes;
}

// The file at `path` made to hold exactly `bytes`; false when it could not be.
inline bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    return written;
}
