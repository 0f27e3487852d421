#include "Engine/Support/FileMapping.h"

#include "Engine/Support/Memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// File systems whose files change only through this kernel, which then breaks leases first. A
// network or user-space file system can change a file behind them, and an overlay's lower layer
// can be changed under it: their files are read instead.
bool leasesHold(int fd)
{
    struct statfs info;
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
        return true;
    default: return false;
    }
}

size_t mappedLength(size_t size)
{
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

int wakeRead = -1, wakeWrite = -1;
struct sigaction previous;

// Signal handlers may only do what is safe at any instant: wake the watch, and pass the signal on
// to whoever handled it before.
void onLeaseBreak(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

} // namespace

// The mappings that hold a lease, and the thread that gives leases up when they are broken. The
// kernel signals a break with SIGIO, which does not queue: one signal may stand for several
// breaks, so every wake looks at every lease.
struct LeaseWatch {
    std::mutex mutex;
    std::vector<FileMapping *> leased;
    bool started = false;

    static LeaseWatch &instance()
    {
        // Never destroyed: the thread may wake while the process ends.
        static LeaseWatch *watch = new LeaseWatch;
        return *watch;
    }

    // Under the mutex.
    bool start()
    {
        if (started) return true;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        wakeRead = ends[0];
        wakeWrite = ends[1];
        struct sigaction action {};
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGIO, &action, &previous) != 0) return false;
        std::thread([this] { run(); }).detach();
        started = true;
        return true;
    }

    void run()
    {
        char bytes[64];
        for (;;) {
            const ssize_t n = ::read(wakeRead, bytes, sizeof bytes);
            if (n < 0 && errno != EINTR) return;
            const std::lock_guard lock(mutex);
            for (FileMapping *mapping : leased)
                if (::fcntl(mapping->m_fd, F_GETLEASE) != F_RDLCK) keepCopy(*mapping);
            std::erase_if(leased, [](const FileMapping *mapping) { return mapping->m_fd < 0; });
        }
    }

    // The writer is held back until the lease is given up, so the bytes copied are the ones
    // loaded. The copy takes the mapping's place at the same address in one step.
    static void keepCopy(FileMapping &mapping)
    {
        const size_t length = mappedLength(mapping.m_size);
        void *copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy != MAP_FAILED) {
            std::memcpy(copy, mapping.m_data, mapping.m_size);
            ::mprotect(copy, length, PROT_READ);
            if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, mapping.m_data) != MAP_FAILED)
                mapping.m_copied = true;
            else ::munmap(copy, length);
        }
        release(mapping);
    }

    static void release(FileMapping &mapping)
    {
        if (mapping.m_fd < 0) return;
        ::fcntl(mapping.m_fd, F_SETLEASE, F_UNLCK);
        ::close(mapping.m_fd);
        mapping.m_fd = -1;
    }
};

std::unique_ptr<FileMapping> FileMapping::map(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) < smallest || !leasesHold(fd))
        return nullptr;
    LeaseWatch &watch = LeaseWatch::instance();
    // Held until the mapping is listed, so a break that comes meanwhile finds it.
    const std::lock_guard lock(watch.mutex);
    if (watch.leased.size() >= mostLeased || !watch.start()) return nullptr;
    // A descriptor of our own, sharing the caller's open file, which the lease belongs to.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    const auto fail = [own] {
        ::fcntl(own, F_SETLEASE, F_UNLCK);
        ::close(own);
        return nullptr;
    };
    // Refused while anyone has the file open for writing.
    if (::fcntl(own, F_SETLEASE, F_RDLCK) != 0) return fail();
    // What the file holds from now on, until the lease is broken.
    if (::fstat(own, &info) != 0 || uint64_t(info.st_size) < smallest || uint64_t(info.st_size) > SIZE_MAX)
        return fail();
    const auto size = size_t(info.st_size);
    void *data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, own, 0);
    if (data == MAP_FAILED) return fail();
    std::unique_ptr<FileMapping> mapping(new FileMapping(static_cast<uint8_t *>(data), size, own));
    watch.leased.push_back(mapping.get());
    Memory::countMapped(mappedLength(size));
    return mapping;
}

FileMapping::~FileMapping()
{
    LeaseWatch &watch = LeaseWatch::instance();
    {
        const std::lock_guard lock(watch.mutex);
        std::erase(watch.leased, this);
        LeaseWatch::release(*this);
    }
    ::munmap(m_data, mappedLength(m_size));
    Memory::uncountMapped(mappedLength(m_size));
}

bool FileMapping::isCopy() const
{
    const std::lock_guard lock(LeaseWatch::instance().mutex);
    return m_copied;
}
