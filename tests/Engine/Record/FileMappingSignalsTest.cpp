// The watch's part in the whole process: the signals it handles for every thread, what it does
// when no memory is left, and its copies against a control group's limit. Each case runs in a
// child process of its own (this executable again, running only DISABLED_Part), where the watch
// starts afresh after whatever handler the case installs first.

#include "Engine/Record/FileMapping.h"
#include "support/LeasableFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every allocation fails while this is set, in every thread, as when the address space is used up.
std::atomic<bool> allocationsFail{false};

} // namespace

// Not inlined: the compiler would pair an inlined malloc and free with a `new` and a `delete`.
[[gnu::noinline]] void *operator new(size_t size)
{
    if (allocationsFail.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void *memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void *memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

using namespace std::chrono_literals;

const char *const partVariable = "QUILLMARSH_MAPPING_PART";
const char *const folderVariable = "QUILLMARSH_MAPPING_FOLDER";
const char *const variantVariable = "QUILLMARSH_MAPPING_VARIANT";
const char *const groupVariable = "QUILLMARSH_MAPPING_GROUP";

// The wait status of `part` run alone in a child process; killed after two minutes, a guard
// against a hung case. Each time the child stops, `whileStopped` runs and the child is resumed.
int runAlone(const std::string &part, const LeasableFolder &folder, int variant, const std::string &group = {},
             const std::function<void()> &whileStopped = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(partVariable, part.c_str(), 1);
        ::setenv(folderVariable, folder.path().c_str(), 1);
        ::setenv(variantVariable, std::to_string(variant).c_str(), 1);
        ::setenv(groupVariable, group.c_str(), 1);
        ::execl("/proc/self/exe", "FileMappingSignalsTest", "--gtest_also_run_disabled_tests",
                "--gtest_filter=FileMappingSignals.DISABLED_Part", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    for (int waited = 0; waited < 120000; waited += 10) {
        if (::waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
            if (!WIFSTOPPED(status)) return status;
            if (whileStopped) whileStopped();
            ::kill(child, SIGCONT);
            continue;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return status;
}

std::string described(int status)
{
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ended by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool endedBySigbus(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

// ---- The children's parts. Each ends the process: with 0 when all held, with the number of the
// first check that failed otherwise.

void require(bool held, int failure)
{
    if (!held) ::_exit(failure);
}

std::unique_ptr<FileMapping> mapFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapping = FileMapping::map(fd);
    ::close(fd);
    return mapping;
}

bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

const std::vector<uint8_t> &trailBytes()
{
    static const std::vector<uint8_t> bytes = pattern((2 << 20) + 300, 5);
    return bytes;
}

uint64_t sum(const uint8_t *bytes, size_t size)
{
    uint64_t total = 0;
    for (size_t i = 0; i < size; ++i) total = total * 31 + bytes[i];
    return total;
}

enum Sender { raised, killed, queuedAtATrail, faultElsewhere };
enum Previous { withInfo, plain, ignored, byDefault };

void send(Sender sender)
{
    if (sender == raised) ::raise(SIGBUS);
    if (sender == killed) ::kill(::getpid(), SIGBUS);
}

// A sent SIGBUS, in a process with a trail in place or in one that never started the watch.
[[noreturn]] void sentPart(const std::string &folder, int variant)
{
    const bool watched = variant >= 2;
    if (watched) {
        require(FileMapping::startWatch({}), 10);
        static const std::unique_ptr<FileMapping> trail = mapFile(folder + "/trail.bsm");
        require(bool(trail), 11);
    }
    send(Sender(variant % 2));
    ::_exit(0);
}

struct Received {
    std::atomic<int> calls{0};
    int code = 0;
    void *address = nullptr;
    sigjmp_buf back;
    volatile sig_atomic_t jumpBack = 0;
    volatile uint8_t byte = 0;
} received;

void withInfoHandler(int, siginfo_t *info, void *)
{
    ++received.calls;
    received.code = info->si_code;
    received.address = info->si_addr;
    if (received.jumpBack) siglongjmp(received.back, 1);
}

void plainHandler(int)
{
    ++received.calls;
    if (received.jumpBack) siglongjmp(received.back, 1);
}

// A SIGBUS that is not a fault in a trail's pages, with a handler installed before the watch, then
// a trail lost while its lease could not be answered, whose fault the watch must still catch.
[[noreturn]] void notOursPart(const std::string &folder, int variant)
{
    const auto previous = Previous(variant / 4);
    const auto sender = Sender(variant % 4);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (previous == withInfo) {
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = withInfoHandler;
    } else {
        action.sa_handler = previous == plain ? plainHandler : previous == ignored ? SIG_IGN : SIG_DFL;
    }
    require(::sigaction(SIGBUS, &action, nullptr) == 0, 10);
    require(FileMapping::startWatch({}), 11);
    const std::string trailPath = folder + "/trail.bsm";
    const std::unique_ptr<FileMapping> trail = mapFile(trailPath);
    require(bool(trail), 12);

    // Mapped here, not by the watch: its fault is nobody's but the previous handler's.
    const int other = ::open((folder + "/other.bin").c_str(), O_RDWR | O_CLOEXEC);
    require(other >= 0, 13);
    auto *otherBytes = static_cast<volatile uint8_t *>(::mmap(nullptr, 65536, PROT_READ, MAP_SHARED, other, 0));
    require(otherBytes != MAP_FAILED, 14);
    require(::ftruncate(other, 0) == 0, 15);

    if (sender == queuedAtATrail) {
        // Sent by a process, whatever address its details hold.
        siginfo_t info{};
        info.si_signo = SIGBUS;
        info.si_code = SI_QUEUE;
        info.si_addr = const_cast<uint8_t *>(trail->data()) + 4096;
        require(::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info) == 0, 16);
    } else if (sender == faultElsewhere) {
        received.jumpBack = 1;
        if (sigsetjmp(received.back, 1) == 0) received.byte = otherBytes[100];
        received.jumpBack = 0;
    } else {
        send(sender);
    }
    const bool handled = previous == withInfo || previous == plain;
    require(received.calls == (handled ? 1 : 0), 20);
    if (previous == withInfo) {
        const int expected[] = {SI_TKILL, SI_USER, SI_QUEUE, BUS_ADRERR};
        require(received.code == expected[sender], 21);
        if (sender == faultElsewhere) require(received.address == otherBytes + 100, 22);
    }
    require(!trail->isLost(), 23);
    require(std::equal(trail->data(), trail->data() + trail->size(), trailBytes().begin(), trailBytes().end()), 24);

    // Still the watch's: a fault in the trail's pages reads zeros.
    trail->dropLeaseForTesting();
    require(::truncate(trailPath.c_str(), 0) == 0, 25);
    [[maybe_unused]] const volatile uint64_t read = sum(trail->data(), trail->size());
    require(waitFor([&] { return trail->isLost(); }), 26);
    ::_exit(0);
}

// A handler installed before the watch, of SIGIO or SIGBUS, and a signal of that kind sent by a
// process, as `kill -IO` and `kill -BUS` send it.
enum class Earlier { none, withDetails, plain, ignored, resetOnce, notDeferred, mergedWithABreak };

struct EarlierCase {
    const char *name;
    int signal;
    Earlier earlier;
    bool faultAfter; // after a handler reset once: a fault outside every trail, not another sent one
    bool ends;       // the process ends by the signal
};

const EarlierCase earlierCases[] = {
    {"SIGIO, no handler before", SIGIO, Earlier::none, false, true},
    {"SIGIO, a handler with details before", SIGIO, Earlier::withDetails, false, false},
    {"SIGIO, a plain handler before", SIGIO, Earlier::plain, false, false},
    {"SIGIO, ignored before", SIGIO, Earlier::ignored, false, false},
    {"SIGIO, a handler reset as it runs, sent twice", SIGIO, Earlier::resetOnce, false, true},
    {"SIGIO, a handler that leaves it unblocked", SIGIO, Earlier::notDeferred, false, false},
    {"SIGIO, sent while a break's signal comes", SIGIO, Earlier::mergedWithABreak, false, false},
    {"SIGBUS, a handler reset as it runs, sent twice", SIGBUS, Earlier::resetOnce, false, true},
    {"SIGBUS, a handler reset as it runs, then a fault elsewhere", SIGBUS, Earlier::resetOnce, true, true},
    {"SIGBUS, a handler that leaves it unblocked", SIGBUS, Earlier::notDeferred, false, false},
};

struct Seen {
    std::atomic<int> calls{0};
    int code = 0;
    bool blocked = false; // the signal, inside the handler
} seen;

void note(int signal)
{
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    seen.blocked = sigismember(&mask, signal);
    ++seen.calls;
}

void detailedNote(int signal, siginfo_t *info, void *)
{
    seen.code = info->si_code;
    note(signal);
}

// Run alone (variant even) or with a trail in place (odd), whose writer the watch then lets
// through on the break's signal alone.
[[noreturn]] void earlierPart(const std::string &folder, int variant)
{
    const EarlierCase &c = earlierCases[variant / 2];
    const bool watched = variant % 2;
    const bool merged = c.earlier == Earlier::mergedWithABreak;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = detailedNote;
    if (c.earlier == Earlier::plain || merged) {
        action.sa_flags = 0;
        action.sa_handler = note;
    }
    if (c.earlier == Earlier::ignored) {
        action.sa_flags = 0;
        action.sa_handler = SIG_IGN;
    }
    if (c.earlier == Earlier::resetOnce) action.sa_flags |= SA_RESETHAND;
    if (c.earlier == Earlier::notDeferred) action.sa_flags |= SA_NODEFER;
    if (c.earlier != Earlier::none) require(::sigaction(c.signal, &action, nullptr) == 0, 10);
    // Blocked in the watch's thread too, which starts with this one's mask: the sent signal is
    // still pending when the break's comes, and takes its place.
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    if (merged) ::pthread_sigmask(SIG_BLOCK, &io, nullptr);
    const std::string path = folder + "/trail.bsm";
    std::unique_ptr<FileMapping> trail;
    if (watched) {
        require(FileMapping::startWatch({}), 11);
        FileMapping::setBackstopForTesting(false);
        trail = mapFile(path);
        require(bool(trail), 12);
    }
    // Taken by this thread, which is running: the process ends here when nothing handles it.
    ::kill(::getpid(), c.signal);
    if (merged) {
        // A writer that will not wait begins the break and is refused meanwhile.
        if (watched) require(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) < 0 && errno == EWOULDBLOCK, 13);
        ::pthread_sigmask(SIG_UNBLOCK, &io, nullptr);
    }
    const bool handled = c.earlier != Earlier::none && c.earlier != Earlier::ignored;
    require(seen.calls == (handled ? 1 : 0), 14);
    if (handled) require(seen.blocked == (c.earlier != Earlier::notDeferred), 15);
    if (c.earlier == Earlier::withDetails) require(seen.code == SI_USER, 16);
    if (c.earlier == Earlier::resetOnce) {
        if (!c.faultAfter) {
            ::kill(::getpid(), c.signal);
        } else {
            const int other = ::open((folder + "/other.bin").c_str(), O_RDWR | O_CLOEXEC);
            require(other >= 0, 17);
            auto *bytes = static_cast<volatile uint8_t *>(::mmap(nullptr, 65536, PROT_READ, MAP_SHARED, other, 0));
            require(bytes != MAP_FAILED && ::ftruncate(other, 0) == 0, 18);
            received.byte = bytes[100];
        }
        ::_exit(19);
    }
    if (watched) {
        if (merged) {
            require(waitFor([&] { return trail->isCopy(); }), 20);
        } else {
            const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            require(writer >= 0, 21);
            ::close(writer);
            require(trail->isCopy(), 22);
        }
        require(std::equal(trail->data(), trail->data() + trail->size(), trailBytes().begin(), trailBytes().end()), 23);
    }
    ::_exit(0);
}

// What the watch logged, as lines.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool has(const std::string &part)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &line) { return line.find(part) != line.npos; });
    }
};

Log &startLogged()
{
    static Log log;
    require(FileMapping::startWatch([](const std::string &line) {
                const std::lock_guard lock(log.mutex);
                log.lines.push_back(line);
            }),
            10);
    return log;
}

// A writer comes while no allocation can succeed; the copy works (variant 0) or never does.
[[noreturn]] void noMemoryPart(const std::string &folder, int variant)
{
    Log &log = startLogged();
    const std::string path = folder + "/trail.bsm";
    const std::unique_ptr<FileMapping> trail = mapFile(path);
    require(bool(trail), 11);
    std::atomic<int> told{0};
    // A subscriber that allocates: told again once it can be.
    const FileMapping::Subscription subscription([&] {
        const std::vector<int> made(64);
        told += int(made.size() / 64);
    });
    const bool copies = variant == 0;
    if (!copies) FileMapping::failCopiesForTesting(1000000, 0ms);
    allocationsFail = true;
    const int writer = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    allocationsFail = false;
    require(writer >= 0, 12);
    ::close(writer);
    if (copies) {
        require(trail->isCopy(), 13);
        require(std::equal(trail->data(), trail->data() + trail->size(), trailBytes().begin(), trailBytes().end()), 14);
    } else {
        require(trail->isLost(), 15);
        require(std::all_of(trail->data(), trail->data() + trail->size(), [](uint8_t b) { return b == 0; }), 16);
        require(waitFor([&] { return told.load() > 0; }), 17);
        require(waitFor([&] { return log.has("Couldn't copy"); }), 18);
    }
    ::_exit(0);
}

// In a control group whose limit leaves less room than the trail: no copy is made, the trail is
// lost, and the process lives on.
[[noreturn]] void tightGroupPart(const std::string &folder, const std::string &group)
{
    {
        std::ofstream procs(group + "/cgroup.procs");
        procs << ::getpid() << std::flush;
        require(bool(procs), 20);
    }
    Log &log = startLogged();
    const std::string path = folder + "/large.bsm";
    const std::unique_ptr<FileMapping> trail = mapFile(path);
    require(bool(trail), 11);
    std::atomic<int> told{0};
    const FileMapping::Subscription subscription([&] { ++told; });
    // Given up at once rather than tried again for the kernel's lease-break time.
    FileMapping::failCopiesForTesting(0, 0ms);
    const int writer = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    require(writer >= 0, 12);
    ::close(writer);
    require(trail->isLost(), 13);
    require(std::all_of(trail->data(), trail->data() + trail->size(), [](uint8_t b) { return b == 0; }), 14);
    require(waitFor([&] { return told.load() > 0; }), 15);
    require(log.has("Cannot allocate memory"), 16);
    ::_exit(0);
}

// Two trails: one copied before the process stops, one whose lease went while it was stopped (as
// the kernel lets a lease go once a writer has waited its whole lease-break time) and which the
// parent changes meanwhile. Neither the backstop nor the break's signal tells the watch, and only
// this thread takes SIGCONT: the resume handler alone gives the changed trail up, and leaves the
// copied one as it was.
[[noreturn]] void resumePart(const std::string &folder)
{
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &cont, nullptr);
    Log &log = startLogged();
    ::pthread_sigmask(SIG_UNBLOCK, &cont, nullptr);
    FileMapping::setBackstopForTesting(false);
    const std::string copiedPath = folder + "/copied.bsm";
    const std::unique_ptr<FileMapping> copied = mapFile(copiedPath), changed = mapFile(folder + "/trail.bsm");
    require(copied && changed, 11);
    std::atomic<int> told{0};
    const FileMapping::Subscription subscription([&] { ++told; });
    const int writer = ::open(copiedPath.c_str(), O_WRONLY | O_CLOEXEC);
    require(writer >= 0, 12);
    ::close(writer);
    require(copied->isCopy(), 13);
    changed->dropLeaseForTesting();
    ::raise(SIGSTOP);
    require(waitFor([&] { return changed->isLost(); }), 14);
    require(log.has("changed while the process was stopped"), 15);
    require(std::all_of(changed->data(), changed->data() + changed->size(), [](uint8_t b) { return b == 0; }), 16);
    require(waitFor([&] { return told.load() > 0; }), 17);
    require(copied->isCopy() && !copied->isLost(), 18);
    require(std::equal(copied->data(), copied->data() + copied->size(), trailBytes().begin(), trailBytes().end()), 19);
    ::_exit(0);
}

TEST(FileMappingSignals, DISABLED_Part)
{
    const char *part = std::getenv(partVariable);
    if (!part) GTEST_SKIP() << "run by the other tests here";
    const std::string folder = std::getenv(folderVariable);
    const int variant = std::atoi(std::getenv(variantVariable));
    const std::string name = part;
    if (name == "sent") sentPart(folder, variant);
    if (name == "not ours") notOursPart(folder, variant);
    if (name == "no memory") noMemoryPart(folder, variant);
    if (name == "tight group") tightGroupPart(folder, std::getenv(groupVariable));
    if (name == "earlier") earlierPart(folder, variant);
    if (name == "resume") resumePart(folder);
    ::_exit(99);
}

// ---- The tests.

// `kill -BUS` and raise(SIGBUS) end a process with a trail in place as they end one that never
// started the watch: by SIGBUS, or by whatever handled it before (a sanitizer, say).
TEST(FileMappingSignals, ASentSIGBUSEndsTheProcessAsWithoutTheWatch)
{
    const LeasableFolder folder("mapping-signals");
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
    for (const int sender : {raised, killed}) {
        SCOPED_TRACE(sender == raised ? "raised" : "sent with kill");
        ASSERT_TRUE(writeFile(folder.file("trail.bsm"), trailBytes()));
        const int alone = runAlone("sent", folder, sender);
        const int watched = runAlone("sent", folder, 2 + sender);
        EXPECT_EQ(described(watched), described(alone));
        if (before.sa_handler == SIG_DFL) {
            EXPECT_TRUE(endedBySigbus(watched)) << described(watched);
        }
    }
}

// A SIGBUS sent by a process (whatever address its details hold) or a fault outside every trail
// goes to the handler installed before the watch, called as it was installed, or is ignored as it
// was, or ends the process; then a trail lost while its lease could not be answered still reads
// zeros where it would have faulted.
TEST(FileMappingSignals, ASIGBUSNotOursGetsWhatItWouldHaveHadWithoutTheWatch)
{
    const LeasableFolder folder("mapping-signals");
    const char *senders[] = {"raised", "sent with kill", "queued with a trail's address", "a fault elsewhere"};
    const char *previous[] = {"a handler with details", "a plain handler", "ignored", "the default action"};
    for (int p = withInfo; p <= byDefault; ++p) {
        for (int s = raised; s <= faultElsewhere; ++s) {
            SCOPED_TRACE(std::string(senders[s]) + ", " + previous[p] + " before");
            ASSERT_TRUE(writeFile(folder.file("trail.bsm"), trailBytes()));
            ASSERT_TRUE(writeFile(folder.file("other.bin"), pattern(65536, 3)));
            const int status = runAlone("not ours", folder, p * 4 + s);
            const bool ends = p == byDefault || (p == ignored && s == faultElsewhere);
            if (ends) EXPECT_TRUE(endedBySigbus(status)) << described(status);
            else EXPECT_EQ(described(status), described(0));
        }
    }
}

// `kill -IO`, or a SIGBUS sent twice past a handler reset as it runs, gets in a process with a
// trail in place what it gets in one that never started the watch: the handler installed before,
// as it was installed (its details, whether it leaves the signal unblocked, reset to the default
// action after one call), or ignoring it as before, or the default action, which ends the process.
// The trail's lease works on after it, even when the break's own signal was merged into the sent one.
TEST(FileMappingSignals, ASignalSentByAProcessGetsWhatItWouldHaveHadWithoutTheWatch)
{
    const LeasableFolder folder("mapping-signals");
    for (size_t i = 0; i < std::size(earlierCases); ++i) {
        const EarlierCase &c = earlierCases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(folder.file("trail.bsm"), trailBytes()));
        ASSERT_TRUE(writeFile(folder.file("other.bin"), pattern(65536, 3)));
        const int alone = runAlone("earlier", folder, int(i) * 2);
        const int watched = runAlone("earlier", folder, int(i) * 2 + 1);
        EXPECT_EQ(described(watched), described(alone));
        if (c.ends) EXPECT_TRUE(WIFSIGNALED(watched) && WTERMSIG(watched) == c.signal) << described(watched);
        else EXPECT_EQ(described(watched), described(0));
    }
}

// A real stop: the parent changes a trail whose lease went while the child was stopped, then
// resumes it.
TEST(FileMappingSignals, AResumeGivesUpOnlyTheTrailsChangedWhileStopped)
{
    const LeasableFolder folder("mapping-signals");
    ASSERT_TRUE(writeFile(folder.file("trail.bsm"), trailBytes()));
    ASSERT_TRUE(writeFile(folder.file("copied.bsm"), trailBytes()));
    int stops = 0;
    const int status = runAlone("resume", folder, 0, {}, [&] {
        ++stops;
        const int fd = ::open(folder.file("trail.bsm").c_str(), O_WRONLY | O_CLOEXEC);
        const std::vector<uint8_t> other = pattern(4096, 99);
        EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 8192), ssize_t(other.size()));
        ::close(fd);
    });
    EXPECT_EQ(described(status), described(0));
    EXPECT_EQ(stops, 1);
}

// No allocation succeeds while a writer comes: the watch keeps the bytes, or gives the trail up,
// and lives on; what it could not log or tell then is logged and told once it can be.
TEST(FileMappingSignals, TheWatchOutlivesAFailedAllocation)
{
    const LeasableFolder folder("mapping-signals");
    for (const int variant : {0, 1}) {
        SCOPED_TRACE(variant == 0 ? "the copy works" : "no copy can be made");
        ASSERT_TRUE(writeFile(folder.file("trail.bsm"), trailBytes()));
        EXPECT_EQ(described(runAlone("no memory", folder, variant)), described(0));
    }
}

// The memory controller's folder of this process's group, version 1 or 2; empty where there is none.
std::string memoryGroup()
{
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (("," + controllers + ",").find(",memory,") != std::string::npos)
            return "/sys/fs/cgroup/memory" + (path == "/" ? "" : path);
    }
    groups.clear();
    groups.seekg(0);
    for (std::string line; std::getline(groups, line);)
        if (line.starts_with("0::")) return "/sys/fs/cgroup" + (line.substr(3) == "/" ? "" : line.substr(3));
    return {};
}

// Run as root with a memory controller: a group of its own for the child, 48 MiB for a 64 MiB trail.
TEST(FileMappingSignals, ACopyPastTheGroupsLimitIsNotMade)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a control group needs root";
    const std::string parent = memoryGroup();
    if (parent.empty()) GTEST_SKIP() << "no memory controller";
    const bool unified = !parent.starts_with("/sys/fs/cgroup/memory");
    const std::string group = parent + "/quillmarsh-room-" + std::to_string(::getpid());
    if (::mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "no group can be made under " << parent;
    {
        std::ofstream limit(group + (unified ? "/memory.max" : "/memory.limit_in_bytes"));
        limit << (48 << 20) << std::flush;
        if (!limit) {
            ::rmdir(group.c_str());
            GTEST_SKIP() << "the group's memory cannot be limited";
        }
    }
    const LeasableFolder folder("mapping-signals");
    ASSERT_TRUE(writeFile(folder.file("large.bsm"), pattern(size_t(64) << 20, 9)));
    const int status = runAlone("tight group", folder, 0, group);
    // The group empties as the child is reaped.
    for (int i = 0; i < 500 && ::rmdir(group.c_str()) != 0 && errno == EBUSY; ++i) std::this_thread::sleep_for(10ms);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 20) GTEST_SKIP() << "no process can join a group made here";
    EXPECT_EQ(described(status), described(0));
}

} // namespace
