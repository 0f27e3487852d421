#include "Engine/Record/FileMapping.h"

#include "Engine/Support/DescriptorPath.h"
#include "Engine/Support/FileError.h"
#include "Engine/Support/Memory.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// File systems whose files change only through this kernel, which then breaks leases first. A
// network or user-space file system can change a file behind them, and an overlay's lower layer
// can be changed under it: their files are read instead.
bool leasesHold(unsigned long type)
{
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
        return true;
    default: return false;
    }
}

// Where each mapping lies, for the fault handler, which may read nothing a lock guards. A slot is
// taken under the watch's mutex; `length` is set before `begin` and `begin` cleared first.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> faulted{false};
    bool taken = false; // under the watch's mutex
};
Slot slots[FileMapping::mostLeased];

int wakeRead = -1, wakeWrite = -1;
// What handled the signals before the watch: a signal that is not ours goes on to it.
struct sigaction previousIO, previousBus;

// What may be done in a signal handler: a write and a mapping, both plain system calls.
void wake()
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

bool zeroFill(uintptr_t begin, size_t length)
{
    return ::mmap(reinterpret_cast<void *>(begin), length, PROT_READ,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0)
           != MAP_FAILED;
}

void passOn(const struct sigaction &previous, int signal, siginfo_t *info, void *context)
{
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

void onLeaseBreak(int signal, siginfo_t *info, void *context)
{
    wake();
    passOn(previousIO, signal, info, context);
}

// A mapped page that faults belongs to a file that changed while the process could not answer its
// lease (it was stopped, say): the whole mapping reads as zeros from now on, and the read that
// faulted is tried again. A fault anywhere else is not ours: whoever handled it before does, or,
// with nobody, the default action ends the process as it would have.
void onFault(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot &slot : slots) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address - begin >= slot.length.load(std::memory_order_relaxed)) continue;
        if (zeroFill(begin, slot.length.load(std::memory_order_relaxed))) {
            slot.faulted.store(true, std::memory_order_release);
            wake();
            return;
        }
        break;
    }
    if ((previousBus.sa_flags & SA_SIGINFO) && previousBus.sa_sigaction)
        return previousBus.sa_sigaction(signal, info, context);
    if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) return previousBus.sa_handler(signal);
    // Returning runs the faulting read again, which now meets the default action.
    ::signal(SIGBUS, SIG_DFL);
}

// Whether the lease on `fd` still holds the file's writers back.
enum class Lease { held, breaking, gone };

Lease leaseState(int fd)
{
    if (::fcntl(fd, F_GETLEASE) == F_RDLCK) return Lease::held;
    // A lease being broken reads as unlocked too. The kernel keeps O_ASYNC set on the leased file
    // for as long as the lease lasts, broken or not, and clears it when the lease goes, given up
    // or timed out.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ASYNC) ? Lease::breaking : Lease::gone;
}

// How long the kernel holds a writer back, less a margin for noticing the break late.
std::chrono::milliseconds retryWindow()
{
    int seconds = 45;
    std::ifstream("/proc/sys/fs/lease-break-time") >> seconds;
    return std::chrono::milliseconds(std::max(0, seconds - 2) * 1000);
}

// The copy of a large file is made by several threads: the first write to fresh memory is what
// it costs, and a writer waits for it.
void copyAcross(uint8_t *to, const uint8_t *from, size_t size)
{
    constexpr size_t piece = size_t(32) << 20;
    const size_t pieces = std::clamp<size_t>(size / piece, 1, std::max(1u, std::thread::hardware_concurrency()));
    const size_t each = Memory::mappedLength(size / pieces);
    const auto copyPiece = [&](size_t i) {
        const size_t begin = std::min(size, i * each), end = i + 1 == pieces ? size : std::min(size, begin + each);
        std::memcpy(to + begin, from + begin, end - begin);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < pieces; ++i) {
        try {
            helpers.emplace_back(copyPiece, i);
        } catch (const std::system_error &) {
            copyPiece(i);
        }
    }
    copyPiece(0);
    for (std::thread &helper : helpers) helper.join();
}

} // namespace

// The mappings that hold a lease, and the thread that gives leases up when they are broken. The
// kernel signals a break with SIGIO, which does not queue: one signal may stand for several
// breaks, so every wake looks at every lease, and so does a wake every quarter second, should a
// signal never come.
struct LeaseWatch {
    std::mutex mutex;
    std::condition_variable idle; // a mapping is no longer busy
    std::vector<FileMapping *> leased;
    bool started = false, running = false;
    FileMapping::Log log;
    std::chrono::milliseconds kernelRetry{0};
    // Set by tests while the watch runs.
    std::atomic<int64_t> retryFor{0}; // milliseconds
    std::atomic<int> failingCopies{0};

    std::mutex subscribersMutex;
    std::map<uint64_t, std::function<void()>> subscribers;
    uint64_t nextSubscriber = 1;

    static LeaseWatch &instance()
    {
        // Never destroyed: the thread may wake while the process ends.
        static LeaseWatch *watch = new LeaseWatch;
        return *watch;
    }

    void say(const std::string &text) const
    {
        if (log) log(text);
    }

    static std::string nameOf(int fd) { return DescriptorPath::of(fd).value_or("a trail file"); }

    bool start(FileMapping::Log sink)
    {
        const std::lock_guard lock(mutex);
        if (started) return running;
        started = true;
        log = std::move(sink);
        kernelRetry = retryWindow();
        retryFor = kernelRetry.count();
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            say("Large trails will be read, not used in place: no pipe for the lease watch (" + FileError::text(errno)
                + ").");
            return false;
        }
        wakeRead = ends[0];
        wakeWrite = ends[1];
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = onLeaseBreak;
        if (::sigaction(SIGIO, &action, &previousIO) != 0) {
            say("Large trails will be read, not used in place: no handler for lease breaks (" + FileError::text(errno)
                + ").");
            return false;
        }
        action.sa_sigaction = onFault;
        if (::sigaction(SIGBUS, &action, &previousBus) != 0) {
            say("Large trails will be read, not used in place: no handler for faults in mapped trails ("
                + FileError::text(errno) + ").");
            return false;
        }
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error &error) {
            say(std::string("Large trails will be read, not used in place: the lease watch could not start (")
                + error.what() + ").");
            return false;
        }
        running = true;
        return true;
    }

    void run()
    {
        bool pollFailed = false, readFailed = false;
        for (;;) {
            int timeout = -1;
            {
                const std::lock_guard lock(mutex);
                if (!leased.empty()) timeout = 250;
                for (const FileMapping *mapping : leased)
                    if (mapping->m_breakSeen != std::chrono::steady_clock::time_point()) timeout = 100;
            }
            pollfd wakeUp{wakeRead, POLLIN, 0};
            if (::poll(&wakeUp, 1, timeout) < 0 && errno != EINTR) {
                // Leases are still looked at, at the backstop's pace.
                if (!std::exchange(pollFailed, true))
                    say("The lease watch cannot wait for breaks: " + FileError::text(errno) + ".");
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            char bytes[64];
            ssize_t n = 0;
            while ((n = ::read(wakeRead, bytes, sizeof bytes)) > 0) {}
            if (n < 0 && errno != EAGAIN && errno != EINTR && !std::exchange(readFailed, true))
                say("The lease watch cannot read its wake-ups: " + FileError::text(errno) + ".");
            visit();
        }
    }

    // Under the mutex: whether the mapping needs the watch now.
    static bool wanted(const FileMapping &mapping)
    {
        return slots[mapping.m_slot].faulted.load(std::memory_order_acquire) || leaseState(mapping.m_fd) != Lease::held;
    }

    void visit()
    {
        std::vector<FileMapping *> work;
        {
            const std::lock_guard lock(mutex);
            for (FileMapping *mapping : leased)
                if (!mapping->m_busy && wanted(*mapping)) {
                    mapping->m_busy = true;
                    work.push_back(mapping);
                }
        }
        if (work.empty()) return;
        // Copied outside the mutex: a load mapping another trail, or a trail let go, need not wait.
        bool lost = false;
        for (FileMapping *mapping : work) {
            attend(*mapping);
            lost = lost || mapping->m_state.load() == FileMapping::State::lost;
        }
        {
            const std::lock_guard lock(mutex);
            for (FileMapping *mapping : work) mapping->m_busy = false;
            std::erase_if(leased, [](const FileMapping *mapping) { return mapping->m_fd < 0; });
        }
        idle.notify_all();
        if (lost) {
            const std::lock_guard lock(subscribersMutex);
            for (const auto &[id, lostOne] : subscribers) lostOne();
        }
    }

    // The writer is held back until the lease is given up, so the bytes copied are the ones
    // loaded. The copy takes the mapping's place at the same address in one step.
    void attend(FileMapping &mapping)
    {
        const std::string name = nameOf(mapping.m_fd);
        if (slots[mapping.m_slot].faulted.load(std::memory_order_acquire))
            return lose(mapping, false,
                        name
                            + " changed while its lease could not be answered, and a read of it faulted; it now reads "
                              "as zeros.");
        const Lease state = leaseState(mapping.m_fd);
        if (state == Lease::held) return;
        if (state == Lease::gone)
            return lose(mapping, true,
                        name
                            + " was let go by the kernel before it could be copied (the process did not answer its "
                              "lease in time); it now reads as zeros.");
        const size_t length = Memory::mappedLength(mapping.m_size);
        int error = 0;
        void *copy = nullptr;
        if (failingCopies.load() > 0) {
            --failingCopies;
            error = ENOMEM;
        } else {
            copy = Memory::mapAligned(length, PROT_READ | PROT_WRITE, 0);
            if (!copy) error = errno;
        }
        if (copy) {
            Memory::adviseHuge(copy, length);
            copyAcross(static_cast<uint8_t *>(copy), mapping.m_data, mapping.m_size);
            // Still held: the writer waited all along, and what was copied is what was loaded.
            if (leaseState(mapping.m_fd) == Lease::gone || slots[mapping.m_slot].faulted.load()) {
                ::munmap(copy, length);
                return lose(mapping, true,
                            name + " was let go by the kernel while it was being copied; it now reads as zeros.");
            }
            ::mprotect(copy, length, PROT_READ);
            if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, mapping.m_data) != MAP_FAILED) {
                mapping.m_state = FileMapping::State::copied;
                Memory::repayCopy(mapping.m_size);
                release(mapping);
                return;
            }
            error = errno;
            ::munmap(copy, length);
        }
        // The lease is kept, and the copy tried again, while the kernel still holds the writer.
        const auto now = std::chrono::steady_clock::now();
        if (mapping.m_breakSeen == std::chrono::steady_clock::time_point()) {
            mapping.m_breakSeen = now;
            say("Couldn't copy " + name + " before letting its writer go on (" + FileError::text(error)
                + "); trying again while the writer waits.");
        }
        if (now - mapping.m_breakSeen < std::chrono::milliseconds(retryFor.load())) return;
        lose(mapping, true,
             "Couldn't copy " + name + " in time (" + FileError::text(error) + "); it now reads as zeros.");
    }

    // The bytes are no longer the file's: they read as zeros, never as what the file holds now,
    // and the lease goes, so the writer waits no longer. Said once, however often it is tried.
    void lose(FileMapping &mapping, bool fill, const std::string &why)
    {
        if (!std::exchange(mapping.m_lossTold, true)) say(why);
        if (fill && !zeroFill(reinterpret_cast<uintptr_t>(mapping.m_data), mapping.m_reserved)) {
            // The lease stays while it holds: the writer waits, and the next wake tries again.
            const int error = errno;
            if (mapping.m_breakSeen == std::chrono::steady_clock::time_point()) {
                say("Couldn't clear the pages of " + nameOf(mapping.m_fd) + ": " + FileError::text(error) + ".");
                mapping.m_breakSeen = std::chrono::steady_clock::now();
            }
            return;
        }
        if (mapping.m_state.exchange(FileMapping::State::lost) == FileMapping::State::leased)
            Memory::repayCopy(mapping.m_size);
        release(mapping);
    }

    void release(FileMapping &mapping)
    {
        if (mapping.m_fd < 0) return;
        mapping.m_breakSeen = {};
        if (::fcntl(mapping.m_fd, F_SETLEASE, F_UNLCK) != 0) {
            const int error = errno;
            if (leaseState(mapping.m_fd) != Lease::gone)
                say("Couldn't give up the lease on " + nameOf(mapping.m_fd) + ": " + FileError::text(error) + ".");
        }
        ::close(mapping.m_fd);
        mapping.m_fd = -1;
    }
};

bool FileMapping::startWatch(Log log)
{
    return LeaseWatch::instance().start(std::move(log));
}

std::unique_ptr<FileMapping> FileMapping::map(int fd)
{
    LeaseWatch &watch = LeaseWatch::instance();
    struct stat info;
    struct statfs system;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) < smallest
        || ::fstatfs(fd, &system) != 0 || !leasesHold(static_cast<unsigned long>(system.f_type)))
        return nullptr;
    int slot = -1;
    {
        const std::lock_guard lock(watch.mutex);
        if (!watch.running) return nullptr;
        for (size_t i = 0; i < mostLeased && slot < 0; ++i)
            if (!slots[i].taken) slot = int(i);
        if (slot < 0) return nullptr;
        slots[slot].taken = true;
    }
    const auto freeSlot = [&watch, slot] {
        const std::lock_guard lock(watch.mutex);
        slots[slot].taken = false;
    };
    // A descriptor of our own, sharing the caller's open file, which the lease belongs to.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        watch.say("Couldn't use a large trail in place: no descriptor for its lease (" + FileError::text(errno) + ").");
        freeSlot();
        return nullptr;
    }
    const auto fail = [&](const char *step) {
        const int error = errno;
        if (step)
            watch.say("Couldn't use " + LeaseWatch::nameOf(own) + " in place: " + step + " (" + FileError::text(error)
                      + ").");
        ::fcntl(own, F_SETLEASE, F_UNLCK);
        ::close(own);
        freeSlot();
        return nullptr;
    };
    // Refused while anyone has the file open for writing: it is read then, as it is.
    if (::fcntl(own, F_SETLEASE, F_RDLCK) != 0) return fail(nullptr);
    // The kernel signals the thread that took the lease, which may be a worker that ends long
    // before the trail is let go: the process is signalled instead.
    if (::fcntl(own, F_SETOWN, ::getpid()) != 0) return fail("its lease could not be owned by the process");
    // What the file holds from now on, until the lease is broken.
    if (::fstat(own, &info) != 0) return fail("its size could not be read");
    if (uint64_t(info.st_size) < smallest || uint64_t(info.st_size) > SIZE_MAX / 2) return fail(nullptr);
    const auto size = size_t(info.st_size);
    const size_t length = Memory::mappedLength(size);
    // A page of zeros after the file's own: a read that a changed byte sends a little past the
    // end of a record at the very end finds zeros there, not a fault.
    // On a huge page's boundary, where the kernel maps the file's large folios in huge pages, as
    // it places a file mapped alone: fewer misses of the address cache for passes that jump about
    // the trail. Its copy starts on one too.
    const size_t reserved = length + Memory::pageSize();
    void *where = Memory::mapAligned(reserved, PROT_READ, MAP_NORESERVE);
    if (!where) return fail("no room for its pages");
    if (::mmap(where, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, own, 0) == MAP_FAILED) {
        const int error = errno;
        ::munmap(where, reserved);
        errno = error;
        return fail("it could not be mapped");
    }
    auto *data = static_cast<uint8_t *>(where);
    std::unique_ptr<FileMapping> mapping(new FileMapping(data, size, reserved, own, slot));
    {
        const std::lock_guard lock(watch.mutex);
        slots[slot].faulted.store(false);
        slots[slot].length.store(reserved, std::memory_order_relaxed);
        slots[slot].begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        watch.leased.push_back(mapping.get());
        Memory::countMapped(length);
        Memory::oweCopy(size);
    }
    // A break that came before the mapping was listed is looked at now.
    wake();
    // Read in outside the watch's mutex: a slow disk holds up this load only. Where the kernel
    // cannot, the pages come in as they are first read.
    if (::madvise(data, length, MADV_POPULATE_READ) != 0 && errno == EINVAL) ::madvise(data, length, MADV_WILLNEED);
    return mapping;
}

FileMapping::~FileMapping()
{
    LeaseWatch &watch = LeaseWatch::instance();
    {
        std::unique_lock lock(watch.mutex);
        watch.idle.wait(lock, [this] { return !m_busy; });
        std::erase(watch.leased, this);
        watch.release(*this);
        if (m_state.load() == State::leased) Memory::repayCopy(m_size);
        slots[m_slot].begin.store(0, std::memory_order_release);
        slots[m_slot].taken = false;
    }
    ::munmap(m_data, m_reserved);
    Memory::uncountMapped(Memory::mappedLength(m_size));
}

bool FileMapping::isCopy() const
{
    return m_state.load() == State::copied;
}

bool FileMapping::isLost() const
{
    return m_state.load() == State::lost;
}

bool FileMapping::heldUnchanged() const
{
    LeaseWatch &watch = LeaseWatch::instance();
    std::unique_lock lock(watch.mutex);
    // A loss under way has cleared the pages before it is marked.
    watch.idle.wait(lock, [this] { return !m_busy; });
    const State state = m_state.load();
    if (state == State::copied) return true;
    if (state == State::lost || slots[m_slot].faulted.load(std::memory_order_acquire)) return false;
    return m_fd >= 0 && leaseState(m_fd) != Lease::gone;
}

FileMapping::Subscription::Subscription(std::function<void()> lost)
{
    LeaseWatch &watch = LeaseWatch::instance();
    const std::lock_guard lock(watch.subscribersMutex);
    m_id = watch.nextSubscriber++;
    watch.subscribers.emplace(m_id, std::move(lost));
}

FileMapping::Subscription::~Subscription()
{
    if (m_id == 0) return;
    LeaseWatch &watch = LeaseWatch::instance();
    const std::lock_guard lock(watch.subscribersMutex);
    watch.subscribers.erase(m_id);
}

void FileMapping::failCopiesForTesting(int count, std::optional<std::chrono::milliseconds> retryFor)
{
    LeaseWatch &watch = LeaseWatch::instance();
    watch.failingCopies = count;
    watch.retryFor = retryFor.value_or(watch.kernelRetry).count();
}

void FileMapping::dropLeaseForTesting()
{
    LeaseWatch &watch = LeaseWatch::instance();
    std::unique_lock lock(watch.mutex);
    watch.idle.wait(lock, [this] { return !m_busy; });
    ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
}
