#include "Engine/Record/FileMapping.h"

#include "Engine/Support/Memory.h"
#include "Engine/Support/MemoryGuard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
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

// Where each mapping lies, for the signal handlers, which may read nothing a lock guards. A slot
// is taken under the watch's mutex; `length` and `fd` are set before `begin`, and `begin` is
// cleared first, after which the mapping stays until no handler is `inside` the slot.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> length{0};
    std::atomic<int> fd{-1};
    std::atomic<bool> inPlace{false}; // the file's own pages, under its lease
    std::atomic<bool> faulted{false};
    std::atomic<bool> clearedOnResume{false};
    std::atomic<int> inside{0};
    bool taken = false; // under the watch's mutex
};
Slot slots[FileMapping::mostLeased];

int wakeRead = -1, wakeWrite = -1;
// What handled the signals before the watch: a signal that is not ours goes on to it.
struct sigaction previousIO, previousBus, previousCont;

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

// Whether the lease on `fd` still holds the file's writers back. Only system calls: the handler of
// a resume asks it too.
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

// Calls what handled `signal` before us, as it was installed: with its mask and flags, with the
// signal's details where it asked for them. False when that is the default action or ignoring it.
bool callPrevious(struct sigaction &previous, int signal, siginfo_t *info, void *context)
{
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) return false;
    const struct sigaction called = previous;
    if (called.sa_flags & SA_RESETHAND) {
        previous.sa_flags &= ~(SA_RESETHAND | SA_SIGINFO);
        previous.sa_handler = SIG_DFL;
    }
    // The kernel blocked the signal for our handler, as it would have for that one unless it
    // asked not to be.
    sigset_t mask = called.sa_mask, own, before;
    sigemptyset(&own);
    sigaddset(&own, signal);
    ::pthread_sigmask(SIG_BLOCK, &mask, &before);
    if (called.sa_flags & SA_NODEFER) ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    if (called.sa_flags & SA_SIGINFO) called.sa_sigaction(signal, info, context);
    else called.sa_handler(signal);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

// The default action of `signal` for a signal sent by a process, met as the handler returns and
// the signal is no longer blocked. Nothing needs us after it: it ends the process.
void sentOnByDefault(int signal)
{
    const int savedErrno = errno;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = savedErrno;
}

// The kernel signals a break with a positive code. A SIGIO sent by a process (`kill -IO`) gets
// what it would have had without us; the watch looks at every lease all the same, since a break
// signalled while the sent one was pending was merged into it.
void onLeaseBreak(int signal, siginfo_t *info, void *context)
{
    wake();
    if (callPrevious(previousIO, signal, info, context) || info->si_code > 0) return;
    if (previousIO.sa_handler == SIG_DFL) sentOnByDefault(signal);
}

// The slots' handlers stay out of a slot whose mapping is being let go, and it waits for them.
template <typename Visit>
void visitSlots(Visit &&visit)
{
    for (Slot &slot : slots) {
        slot.inside.fetch_add(1, std::memory_order_acq_rel);
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const bool done = begin != 0 && visit(slot, begin);
        slot.inside.fetch_sub(1, std::memory_order_acq_rel);
        if (done) return;
    }
}

// A mapped page that faults belongs to a file that changed while the process could not answer its
// lease (it was stopped, say): the whole mapping reads as zeros from now on, and the read that
// faulted is tried again. Anything else is not ours (a fault elsewhere, or a signal sent by a
// process, whose address means nothing): it gets what it would have had without us.
void onFault(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    bool handled = false;
    if (info->si_code > 0) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        visitSlots([&](Slot &slot, uintptr_t begin) {
            const size_t length = slot.length.load(std::memory_order_relaxed);
            if (address < begin || address - begin >= length) return false;
            if (zeroFill(begin, length)) {
                slot.faulted.store(true, std::memory_order_release);
                wake();
                handled = true;
            }
            return true;
        });
    }
    errno = savedErrno;
    if (handled || callPrevious(previousBus, signal, info, context)) return;
    // Sent and ignored before us: ignored still. A fault cannot be ignored: the kernel ends the
    // process, as it does here by default.
    if (previousBus.sa_handler == SIG_IGN && info->si_code <= 0) return;
    // The default action for this one signal; the process ends, so no later fault needs us. A
    // fault meets it when returning runs the read again, a sent signal when it comes again on
    // return, where the handler's mask no longer holds it back.
    if (info->si_code <= 0) sentOnByDefault(SIGBUS);
    else ::signal(SIGBUS, SIG_DFL);
    errno = savedErrno;
}

// Threads go on where they were stopped the moment the process resumes, this handler beside them:
// a file changed meanwhile is given up here at once, before those threads read much of it. What
// the watch copied or let go is not the file's any more and is left to it.
void onResume(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    bool cleared = false;
    visitSlots([&](Slot &slot, uintptr_t begin) {
        if (!slot.inPlace.load(std::memory_order_acquire) || leaseState(slot.fd.load()) != Lease::gone) return false;
        if (zeroFill(begin, slot.length.load(std::memory_order_relaxed))) {
            slot.clearedOnResume.store(true, std::memory_order_release);
            cleared = true;
        }
        return false;
    });
    if (cleared) wake();
    errno = savedErrno;
    callPrevious(previousCont, signal, info, context);
}

// How long the kernel holds a writer back, less a margin for noticing the break late.
std::chrono::milliseconds retryWindow()
{
    int seconds = 45;
    std::ifstream("/proc/sys/fs/lease-break-time") >> seconds;
    return std::chrono::milliseconds(std::max(0, seconds - 2) * 1000);
}

// The watch may have to give a file up just when no memory is left: its texts are made in fixed
// buffers, and every allocation it makes (the memory left, the copy's threads, the log's line)
// may fail without stopping it.
struct Text {
    char text[2048];
};

[[gnu::format(printf, 1, 2)]] Text format(const char *pattern, ...)
{
    Text made;
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(made.text, sizeof made.text, pattern, arguments);
    va_end(arguments);
    return made;
}

const char *errorText(int error)
{
    const char *text = ::strerrordesc_np(error);
    return text ? text : "Unknown error";
}

// The path of what `fd` refers to, as the kernel reports it.
struct Name {
    char text[1024];
};

Name nameOf(int fd)
{
    Name name;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = fd >= 0 ? ::readlink(link, name.text, sizeof name.text) : -1;
    if (n <= 0 || size_t(n) >= sizeof name.text) std::snprintf(name.text, sizeof name.text, "a trail file");
    else name.text[n] = 0;
    return name;
}

// Whether the memory the guard sees as left (the machine's, or the room under the control groups'
// limits where that is less) holds `bytes` more: a copy past a group's limit gets the process
// killed, never refused. Where that cannot be read, the mapping of the copy has the last word.
bool roomFor(size_t bytes) noexcept
{
    try {
        const std::optional<uint64_t> room = Memory::available();
        return !room || *room >= bytes;
    } catch (...) {
        return true;
    }
}

// The copy of a large file is made by several threads: the first write to fresh memory is what
// it costs, and a writer waits for it. A piece whose thread cannot start is copied here.
constexpr size_t mostCopyThreads = 64;

void copyAcross(uint8_t *to, const uint8_t *from, size_t size)
{
    constexpr size_t piece = size_t(32) << 20;
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, mostCopyThreads);
    const size_t pieces = std::clamp<size_t>(size / piece, 1, threads);
    const size_t each = Memory::mappedLength(size / pieces);
    const auto copyPiece = [&](size_t i) {
        const size_t begin = std::min(size, i * each), end = i + 1 == pieces ? size : std::min(size, begin + each);
        std::memcpy(to + begin, from + begin, end - begin);
    };
    std::array<std::thread, mostCopyThreads> helpers;
    for (size_t i = 1; i < pieces; ++i) {
        try {
            helpers[i] = std::thread(copyPiece, i);
        } catch (...) {
            copyPiece(i);
        }
    }
    copyPiece(0);
    for (std::thread &helper : helpers)
        if (helper.joinable()) helper.join();
}

// Waits until no signal handler is inside the slot, which no longer lets new ones act on it.
void quiesce(const Slot &slot)
{
    while (slot.inside.load(std::memory_order_acquire) != 0) ::sched_yield();
}

} // namespace

// The mappings that hold a lease, and the thread that gives leases up when they are broken. The
// kernel signals a break with SIGIO, which does not queue: one signal may stand for several
// breaks, so every wake looks at every lease, and so does a wake every quarter second, should a
// signal never come.
struct LeaseWatch {
    std::mutex mutex;
    std::condition_variable idle;      // a mapping is no longer busy
    std::vector<FileMapping *> leased; // room for every slot, kept from the start
    bool started = false, running = false;
    FileMapping::Log log;
    std::chrono::milliseconds kernelRetry{0};
    // Set by tests while the watch runs.
    std::atomic<int64_t> retryFor{0}; // milliseconds
    std::atomic<int> failingCopies{0};
    std::atomic<bool> backstop{true};
    // How many switches of the backstop were asked for, and answered; under the mutex.
    uint64_t switchesAsked = 0, switchesAnswered = 0;

    std::mutex subscribersMutex;
    std::map<uint64_t, std::function<void()>> subscribers;
    uint64_t nextSubscriber = 1;
    std::atomic<bool> untold{false}; // a loss some subscriber could not be told of yet

    // A text the log could not take (it had no memory for it): given to it again at the next wake.
    std::mutex unsaidMutex;
    Text unsaid{};
    std::atomic<bool> hasUnsaid{false};

    static LeaseWatch &instance()
    {
        // Never destroyed: the thread may wake while the process ends.
        static LeaseWatch *watch = new LeaseWatch;
        return *watch;
    }

    void say(const Text &text)
    {
        if (!log) return;
        try {
            log(text.text);
        } catch (...) {
            const std::lock_guard lock(unsaidMutex);
            if (!hasUnsaid) unsaid = text;
            hasUnsaid = true;
        }
    }

    void sayUnsaid()
    {
        if (!hasUnsaid) return;
        Text text;
        {
            const std::lock_guard lock(unsaidMutex);
            text = unsaid;
            hasUnsaid = false;
        }
        say(text);
    }

    bool start(FileMapping::Log sink)
    {
        const std::lock_guard lock(mutex);
        if (started) return running;
        started = true;
        log = std::move(sink);
        kernelRetry = retryWindow();
        retryFor = kernelRetry.count();
        leased.reserve(FileMapping::mostLeased);
        const auto refused = [this](const char *what) {
            say(format("Large trails will be read, not used in place: %s (%s).", what, errorText(errno)));
            return false;
        };
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return refused("no pipe for the lease watch");
        wakeRead = ends[0];
        wakeWrite = ends[1];
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = onLeaseBreak;
        if (::sigaction(SIGIO, &action, &previousIO) != 0) return refused("no handler for lease breaks");
        action.sa_sigaction = onFault;
        if (::sigaction(SIGBUS, &action, &previousBus) != 0) return refused("no handler for faults in mapped trails");
        action.sa_sigaction = onResume;
        if (::sigaction(SIGCONT, &action, &previousCont) != 0)
            return refused("no handler for the process's resuming after a stop");
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::exception &error) {
            say(format("Large trails will be read, not used in place: the lease watch could not start (%s).",
                       error.what()));
            return false;
        }
        running = true;
        return true;
    }

    void run() noexcept
    {
        bool pollFailed = false, readFailed = false;
        for (;;) {
            int timeout = -1;
            {
                const std::lock_guard lock(mutex);
                if (!leased.empty() && backstop) timeout = 250;
                for (const FileMapping *mapping : leased)
                    if (mapping->m_breakSeen != std::chrono::steady_clock::time_point()) timeout = 100;
            }
            if ((untold || hasUnsaid) && (timeout < 0 || timeout > 250)) timeout = 250;
            pollfd wakeUp{wakeRead, POLLIN, 0};
            if (::poll(&wakeUp, 1, timeout) < 0 && errno != EINTR) {
                // Leases are still looked at, at the backstop's pace.
                if (!std::exchange(pollFailed, true))
                    say(format("The lease watch cannot wait for breaks: %s.", errorText(errno)));
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            char bytes[64];
            ssize_t n = 0;
            int readError = 0;
            uint64_t asked = 0;
            {
                // A switch of the backstop is asked for with its wake-up, under the mutex too: when
                // it is seen here, every wake-up before it is read.
                const std::lock_guard lock(mutex);
                asked = switchesAsked;
                while ((n = ::read(wakeRead, bytes, sizeof bytes)) > 0) {}
                if (n < 0) readError = errno;
            }
            if (n < 0 && readError != EAGAIN && readError != EINTR && !std::exchange(readFailed, true))
                say(format("The lease watch cannot read its wake-ups: %s.", errorText(readError)));
            visit();
            answerSwitch(asked);
            if (untold.exchange(false)) tell();
            sayUnsaid();
        }
    }

    // A switch is answered once every wake-up before it has been read and every lease looked at
    // since: the watch then waits with the new timeout, and nothing earlier wakes it again.
    void answerSwitch(uint64_t asked)
    {
        {
            const std::lock_guard lock(mutex);
            if (asked <= switchesAnswered) return;
            switchesAnswered = asked;
        }
        idle.notify_all();
    }

    // Under the mutex: whether the mapping needs the watch now.
    static bool wanted(const FileMapping &mapping)
    {
        const Slot &slot = slots[mapping.m_slot];
        return slot.faulted.load(std::memory_order_acquire) || slot.clearedOnResume.load(std::memory_order_acquire)
               || leaseState(mapping.m_fd) != Lease::held;
    }

    void visit()
    {
        std::array<FileMapping *, FileMapping::mostLeased> work;
        size_t count = 0;
        {
            const std::lock_guard lock(mutex);
            for (FileMapping *mapping : leased)
                if (!mapping->m_busy && wanted(*mapping) && count < work.size()) {
                    mapping->m_busy = true;
                    work[count++] = mapping;
                }
        }
        if (count == 0) return;
        // Copied outside the mutex: a load mapping another trail, or a trail let go, need not wait.
        bool lost = false;
        for (size_t i = 0; i < count; ++i) {
            FileMapping &mapping = *work[i];
            try {
                attend(mapping);
            } catch (const std::exception &error) {
                // Nothing it does throws; should something, the file is given up, not the process.
                lose(mapping, true,
                     format("The lease watch failed while it kept %s (%s); it now reads as zeros.",
                            nameOf(mapping.m_fd).text, error.what()));
            }
            lost = lost || mapping.m_state.load() == FileMapping::State::lost;
        }
        {
            const std::lock_guard lock(mutex);
            for (size_t i = 0; i < count; ++i) work[i]->m_busy = false;
            std::erase_if(leased, [](const FileMapping *mapping) { return mapping->m_fd < 0; });
        }
        idle.notify_all();
        if (lost) tell();
    }

    // A subscriber that could not be told (no memory for its message, say) is told again later.
    void tell()
    {
        const std::lock_guard lock(subscribersMutex);
        for (const auto &[id, lostOne] : subscribers) {
            try {
                lostOne();
            } catch (...) {
                untold = true;
            }
        }
    }

    // The writer is held back until the lease is given up, so the bytes copied are the ones
    // loaded. The copy takes the mapping's place at the same address in one step.
    void attend(FileMapping &mapping)
    {
        const Name name = nameOf(mapping.m_fd);
        Slot &slot = slots[mapping.m_slot];
        if (slot.clearedOnResume.load(std::memory_order_acquire))
            return lose(mapping, false,
                        format("%s changed while the process was stopped; it now reads as zeros.", name.text));
        if (slot.faulted.load(std::memory_order_acquire))
            return lose(mapping, false,
                        format("%s changed while its lease could not be answered, and a read of it faulted; it now "
                               "reads as zeros.",
                               name.text));
        const Lease state = leaseState(mapping.m_fd);
        if (state == Lease::held) return;
        if (state == Lease::gone)
            return lose(mapping, true,
                        format("%s was let go by the kernel before it could be copied (the process did not answer "
                               "its lease in time); it now reads as zeros.",
                               name.text));
        const size_t length = Memory::mappedLength(mapping.m_size);
        int error = 0;
        void *copy = nullptr;
        if (failingCopies.load() > 0) {
            --failingCopies;
            error = ENOMEM;
        } else if (!roomFor(length)) {
            error = ENOMEM;
        } else {
            copy = Memory::mapAligned(length, PROT_READ | PROT_WRITE, 0);
            if (!copy) error = errno;
        }
        if (copy) {
            Memory::adviseHuge(copy, length);
            copyAcross(static_cast<uint8_t *>(copy), mapping.m_data, mapping.m_size);
            // Still held: the writer waited all along, and what was copied is what was loaded.
            if (leaseState(mapping.m_fd) == Lease::gone || slot.faulted.load() || slot.clearedOnResume.load()) {
                ::munmap(copy, length);
                return lose(mapping, true,
                            format("%s was let go by the kernel while it was being copied; it now reads as zeros.",
                                   name.text));
            }
            ::mprotect(copy, length, PROT_READ);
            slot.inPlace.store(false, std::memory_order_release);
            quiesce(slot);
            if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, mapping.m_data) != MAP_FAILED) {
                mapping.m_state = FileMapping::State::copied;
                Memory::repayCopy(mapping.m_size);
                release(mapping);
                return;
            }
            error = errno;
            ::munmap(copy, length);
            slot.inPlace.store(true, std::memory_order_release);
        }
        // The lease is kept, and the copy tried again, while the kernel still holds the writer.
        const auto now = std::chrono::steady_clock::now();
        if (mapping.m_breakSeen == std::chrono::steady_clock::time_point()) {
            mapping.m_breakSeen = now;
            say(format("Couldn't copy %s before letting its writer go on (%s); trying again while the writer waits.",
                       name.text, errorText(error)));
        }
        if (now - mapping.m_breakSeen < std::chrono::milliseconds(retryFor.load())) return;
        lose(mapping, true,
             format("Couldn't copy %s in time (%s); it now reads as zeros.", name.text, errorText(error)));
    }

    // The bytes are no longer the file's: they read as zeros, never as what the file holds now,
    // and the lease goes, so the writer waits no longer. Said once, however often it is tried.
    void lose(FileMapping &mapping, bool fill, const Text &why)
    {
        if (!std::exchange(mapping.m_lossTold, true)) say(why);
        if (fill && !zeroFill(reinterpret_cast<uintptr_t>(mapping.m_data), mapping.m_reserved)) {
            // The lease stays while it holds: the writer waits, and the next wake tries again.
            const int error = errno;
            if (mapping.m_breakSeen == std::chrono::steady_clock::time_point()) {
                say(format("Couldn't clear the pages of %s: %s.", nameOf(mapping.m_fd).text, errorText(error)));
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
        // No handler asks about the descriptor once it is closed, and maybe another file's.
        Slot &slot = slots[mapping.m_slot];
        slot.inPlace.store(false, std::memory_order_release);
        quiesce(slot);
        slot.fd.store(-1);
        if (::fcntl(mapping.m_fd, F_SETLEASE, F_UNLCK) != 0) {
            const int error = errno;
            if (leaseState(mapping.m_fd) != Lease::gone)
                say(format("Couldn't give up the lease on %s: %s.", nameOf(mapping.m_fd).text, errorText(error)));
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
        watch.say(format("Couldn't use a large trail in place: no descriptor for its lease (%s).", errorText(errno)));
        freeSlot();
        return nullptr;
    }
    const auto fail = [&](const char *step) {
        const int error = errno;
        if (step) watch.say(format("Couldn't use %s in place: %s (%s).", nameOf(own).text, step, errorText(error)));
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
        slots[slot].clearedOnResume.store(false);
        slots[slot].length.store(reserved, std::memory_order_relaxed);
        slots[slot].fd.store(own);
        slots[slot].inPlace.store(true);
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
        // No handler touches the pages from here on: they are about to be unmapped.
        slots[m_slot].begin.store(0, std::memory_order_release);
        quiesce(slots[m_slot]);
        watch.release(*this);
        if (m_state.load() == State::leased) Memory::repayCopy(m_size);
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

void FileMapping::setBackstopForTesting(bool on)
{
    LeaseWatch &watch = LeaseWatch::instance();
    std::unique_lock lock(watch.mutex);
    watch.backstop = on;
    const uint64_t asked = ++watch.switchesAsked;
    wake();
    if (watch.running) watch.idle.wait(lock, [&] { return watch.switchesAnswered >= asked; });
}

void FileMapping::dropLeaseForTesting()
{
    LeaseWatch &watch = LeaseWatch::instance();
    std::unique_lock lock(watch.mutex);
    watch.idle.wait(lock, [this] { return !m_busy; });
    ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
}
