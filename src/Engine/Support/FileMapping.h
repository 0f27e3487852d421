#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A large file's bytes mapped from the page cache instead of copied into fresh memory, which on
// these machines costs more than decoding them.
//
// A mapping shows whatever the file holds now, and touching a page past a truncated end kills the
// process. So a file is mapped only under a read lease: before any process may open it for
// writing or truncate it, the kernel tells us and holds that process back; the mapping is then
// replaced in place by a private copy of the same bytes and the lease is given up. Readers on
// other threads never see a gap or a changed byte. Where no lease can be had (the file is open
// for writing somewhere, belongs to someone else, or lies on a file system whose files can
// change without the kernel here knowing), nothing is mapped and the caller reads the file.
class FileMapping {
public:
    // Files below this size are read: their copy costs less than a lease.
    static constexpr size_t smallest = size_t(1) << 20;
    // Every mapping keeps a descriptor open while it holds its lease: bounded, so thousands of
    // trails never use up the process's descriptors.
    static constexpr size_t mostLeased = 64;

    // The whole of the regular file open read-only on `fd`, mapped; null where that cannot be
    // kept safe or the file is smaller than `smallest`. `fd` stays the caller's.
    static std::unique_ptr<FileMapping> map(int fd);
    ~FileMapping();
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;

    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    // Whether the file's pages were swapped for a private copy, because someone wanted to change it.
    bool isCopy() const;

private:
    FileMapping(uint8_t *data, size_t size, int fd) : m_data(data), m_size(size), m_fd(fd) {}
    friend struct LeaseWatch;

    uint8_t *m_data;
    size_t m_size;
    int m_fd;              // the leased descriptor; -1 once the lease is given up
    bool m_copied = false; // under the watch's mutex
};
