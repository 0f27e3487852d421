#include "Engine/Record/FileMapping.h"

#include "Engine/Support/Memory.h"
#include "support/LeasableFolder.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the watch logged since the test began.
class WatchLog {
public:
    static WatchLog &started()
    {
        static WatchLog *log = [] {
            auto *made = new WatchLog;
            EXPECT_TRUE(FileMapping::startWatch([made](const std::string &line) {
                const std::lock_guard lock(made->m_mutex);
                made->m_lines.push_back(line);
            }));
            return made;
        }();
        return *log;
    }
    bool has(const std::string &part)
    {
        const std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string &line) { return line.find(part) != line.npos; });
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    ASSERT_TRUE(writeFile(path, bytes)) << path;
}

std::unique_ptr<FileMapping> mapFile(const std::string &path)
{
    WatchLog::started();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapping = FileMapping::map(fd);
    // The mapping keeps what it needs: the caller's descriptor may go at once.
    ::close(fd);
    return mapping;
}

// Mapped on a thread that has ended by the time the file changes, as a load's worker that the
// pool let go of after its idle time.
std::unique_ptr<FileMapping> mapFileOnAnEndedThread(const std::string &path)
{
    std::unique_ptr<FileMapping> mapping;
    std::thread([&] { mapping = mapFile(path); }).join();
    return mapping;
}

uint64_t sum(const uint8_t *bytes, size_t size)
{
    uint64_t total = 0;
    for (size_t i = 0; i < size; ++i) total = total * 31 + bytes[i];
    return total;
}

// Runs a shell command as another process would change the file: how long it was held back.
std::chrono::duration<double> timed(const std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return std::chrono::steady_clock::now() - start;
}

bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

struct Change {
    const char *name;
    std::function<void(const std::string &)> make;
};

const Change changes[] = {
    {"emptied by another process", [](const std::string &path) { timed(": > '" + path + "'"); }},
    // Such a writer is told to try again while the copy is made, as the kernel tells it of any lease.
    {"truncated by a process that will not wait",
     [](const std::string &path) {
         timed("for i in $(seq 100); do truncate -s 0 '" + path + "' 2>/dev/null && exit 0; sleep 0.1; done; exit 1");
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

// Whoever changes the file waits until the mapping holds a copy of it, and not for long, whichever
// thread took the lease; a reader that never stops meanwhile sees neither a gap nor a changed
// byte. The file ends inside a page, whose bytes past its end are the copy's too.
TEST(FileMapping, KeepsTheBytesMappedWhenTheFileIsChanged)
{
    const LeasableFolder folder;
    for (const bool endedThread : {false, true}) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.name) + (endedThread ? ", mapped on a thread that ended" : ""));
            const std::string path = folder.file("trail.bsm");
            const std::vector<uint8_t> original = pattern((3 << 20) + 1234, 7);
            write(path, original);
            const std::unique_ptr<FileMapping> mapping = endedThread ? mapFileOnAnEndedThread(path) : mapFile(path);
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
            const auto start = std::chrono::steady_clock::now();
            change.make(path);
            // The kernel lets a writer through unanswered after its lease-break time, 45 s.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
            done = true;
            reader.join();

            EXPECT_TRUE(mapping->isCopy());
            EXPECT_FALSE(mapping->isLost());
            EXPECT_EQ(wrong.load(), 0);
            EXPECT_EQ(std::memcmp(mapping->data(), original.data(), original.size()), 0);
        }
    }
}

// The kernel's signal of a break and the watch's look at every lease four times a second each
// let a writer through with the bytes kept, alone: the other cannot hide its loss. Without either
// the writer waits. The signal goes to the process, whichever thread took the lease.
TEST(FileMapping, TheBreakSignalAndTheBackstopEachKeepTheBytesAlone)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    const std::vector<uint8_t> original = pattern((2 << 20) + 77, 31);
    WatchLog::started();
    const struct {
        const char *name;
        bool signalled, backstop;
    } cases[] = {{"the signal alone", true, false}, {"the backstop alone", false, true}, {"neither", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(path, original);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::unique_ptr<FileMapping> mapping;
        std::thread([&] { mapping = FileMapping::map(fd); }).join();
        // The lease's open file is this descriptor's too: with no owner, the kernel signals nobody.
        if (!c.signalled) {
            EXPECT_EQ(::fcntl(fd, F_SETOWN, 0), 0);
        }
        ::close(fd);
        ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
        FileMapping::setBackstopForTesting(c.backstop);
        const std::shared_ptr<void> backstopAgain(nullptr, [](void *) { FileMapping::setBackstopForTesting(true); });
        if (c.signalled || c.backstop) {
            timed(": > '" + path + "'");
        } else {
            // A writer that will not wait begins the break and is refused while it lasts.
            const auto refused = [&] {
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) ::close(writer);
                return writer < 0 && errno == EWOULDBLOCK;
            };
            EXPECT_TRUE(refused());
            // Nothing happens to wait for: a second is four of the backstop's looks.
            std::this_thread::sleep_for(1s);
            EXPECT_FALSE(mapping->isCopy());
            EXPECT_TRUE(refused()) << "the writer is held still";
            FileMapping::setBackstopForTesting(true);
            EXPECT_TRUE(waitFor([&] { return mapping->isCopy(); }));
        }
        EXPECT_TRUE(mapping->isCopy());
        EXPECT_EQ(std::memcmp(mapping->data(), original.data(), original.size()), 0);
    }
}

// A trail this large is copied by several threads, a piece each; the last piece ends inside a page.
TEST(FileMapping, ALargeTrailCopiedInPiecesKeepsEveryByte)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    const std::vector<uint8_t> original = pattern((size_t(64) << 20) + 4321, 41);
    write(path, original);
    const std::unique_ptr<FileMapping> mapping = mapFile(path);
    ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
    timed(": > '" + path + "'");
    EXPECT_TRUE(mapping->isCopy());
    ASSERT_EQ(mapping->size(), original.size());
    EXPECT_EQ(std::memcmp(mapping->data(), original.data(), original.size()), 0);
}

// Copies that fail are tried again while the writer waits; one that never works gives the file
// up rather than let it change the bytes or cut them: they read as zeros, the loss is told and
// logged, and the writer goes on.
TEST(FileMapping, ACopyThatCannotBeMadeNeverLetsTheBytesChange)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    const std::vector<uint8_t> original = pattern(2 << 20, 17);
    struct Case {
        const char *name;
        int failures;
        bool kept;
    } cases[] = {{"fails twice, then works", 2, true}, {"never works", 1000000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(path, original);
        const std::unique_ptr<FileMapping> mapping = mapFileOnAnEndedThread(path);
        ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
        std::atomic<int> told{0};
        const FileMapping::Subscription subscription([&] { ++told; });
        const size_t owed = Memory::copiesOwed();
        FileMapping::failCopiesForTesting(c.failures, 500ms);
        const auto waited = timed(": > '" + path + "'");
        FileMapping::failCopiesForTesting(0, std::nullopt);

        EXPECT_LT(waited, 15s);
        EXPECT_TRUE(WatchLog::started().has("Couldn't copy"));
        EXPECT_EQ(mapping->isCopy(), c.kept);
        EXPECT_EQ(mapping->isLost(), !c.kept);
        EXPECT_EQ(Memory::copiesOwed(), owed - mapping->size()) << "what a copy would take is owed no longer";
        if (c.kept) {
            EXPECT_EQ(std::memcmp(mapping->data(), original.data(), original.size()), 0);
            EXPECT_EQ(told.load(), 0);
        } else {
            EXPECT_TRUE(
                std::all_of(mapping->data(), mapping->data() + mapping->size(), [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(waitFor([&] { return told.load() > 0; }));
        }
    }
}

// The kernel gives a lease up by itself once a writer has waited its whole lease-break time, as
// when the process was stopped meanwhile: then a read of a page past the file's new end faults.
// The fault is caught and the bytes read as zeros from then on, never as the file's new ones;
// the loss is told and logged.
TEST(FileMapping, AFileChangedWithoutItsLeaseReadsAsZeros)
{
    const LeasableFolder folder;
    // Cut here, at once, lest the watch find the lease gone before the read faults.
    const Change emptiedAtOnce{"emptied", [](const std::string &path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }};
    const Change *cases[] = {&emptiedAtOnce, &changes[3]};
    for (const Change *change : cases) {
        SCOPED_TRACE(change->name);
        const std::string path = folder.file("trail.bsm");
        const std::vector<uint8_t> original = pattern((2 << 20) + 100, 23);
        write(path, original);
        const std::unique_ptr<FileMapping> mapping = mapFile(path);
        ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
        std::atomic<int> told{0};
        const FileMapping::Subscription subscription([&] { ++told; });
        mapping->dropLeaseForTesting();
        change->make(path);
        // Every byte, past the new end too: a fault would end the test here.
        [[maybe_unused]] const volatile uint64_t read = sum(mapping->data(), mapping->size());
        ASSERT_TRUE(waitFor([&] { return mapping->isLost(); }));
        EXPECT_TRUE(std::all_of(mapping->data(), mapping->data() + mapping->size(), [](uint8_t b) { return b == 0; }));
        EXPECT_FALSE(mapping->isCopy());
        EXPECT_TRUE(waitFor([&] { return told.load() > 0; }));
        EXPECT_TRUE(WatchLog::started().has("now reads as zeros"));
    }
}

// A process that resumes after a stop gives up, as it resumes, a file whose lease went meanwhile:
// whatever reads it next reads zeros, not the writer's bytes, without waiting for the watch.
TEST(FileMapping, AResumeGivesUpAFileChangedWhileStopped)
{
    const LeasableFolder folder;
    const std::string path = folder.file("trail.bsm");
    write(path, pattern((2 << 20) + 10, 29));
    // Neither the kernel's signal nor the backstop tells the watch: the lease is simply gone.
    FileMapping::setBackstopForTesting(false);
    const std::shared_ptr<void> backstopAgain(nullptr, [](void *) { FileMapping::setBackstopForTesting(true); });
    const std::unique_ptr<FileMapping> mapping = mapFile(path);
    ASSERT_TRUE(mapping) << "not mapped: the folder's file system refuses leases";
    // Another trail's break, answered: the watch has looked at every lease since the mapping was
    // made, and waits for the next signal.
    const std::string other = folder.file("other.bsm");
    write(other, pattern(2 << 20, 30));
    const std::unique_ptr<FileMapping> otherMapping = mapFile(other);
    ASSERT_TRUE(otherMapping);
    timed(": > '" + other + "'");
    ASSERT_TRUE(otherMapping->isCopy());
    mapping->dropLeaseForTesting();
    changes[3].make(path);
    ::raise(SIGCONT);
    const bool zeros = std::all_of(mapping->data(), mapping->data() + mapping->size(), [](uint8_t b) { return b == 0; });
    FileMapping::setBackstopForTesting(true);
    EXPECT_TRUE(zeros);
    EXPECT_TRUE(waitFor([&] { return mapping->isLost(); }));
    EXPECT_TRUE(waitFor([] { return WatchLog::started().has("changed while the process was stopped"); }));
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

// An overlay's lower layer can be changed under it without a lease of the overlay's file being
// broken. Mounted in a child of its own user and mount namespaces, as any user may.
TEST(FileMapping, MapsNothingOnAFileSystemWhoseFilesChangeUnseen)
{
    const LeasableFolder folder;
    for (const char *sub : {"/lower", "/upper", "/work", "/merged"})
        ASSERT_EQ(::mkdir((folder.path() + sub).c_str(), 0700), 0);
    write(folder.file("lower/trail.bsm"), pattern(2 << 20, 5));
    WatchLog::started();
    enum Status { notMapped = 0, mapped = 1, noNamespace = 2, noOverlay = 3 };
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const std::string uidMap = "0 " + std::to_string(uid) + " 1", gidMap = "0 " + std::to_string(gid) + " 1";
    const bool inMemory = folder.path().starts_with("/dev/shm/");
    const pid_t child = ::fork();
    if (child == 0) {
        const auto put = [](const char *file, const std::string &text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        // Root mounts in a mount namespace of its own (a chroot allows no user namespace).
        if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0
                     : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny")
                           || !put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap))
            ::_exit(noNamespace);
        // Nothing mounted here may reach the test's own namespace. In a chroot "/" is no mount
        // point, but the memory folder the files lie in is.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            && (!inMemory || ::mount(nullptr, "/dev/shm", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            ::_exit(noNamespace);
        const std::string options = "lowerdir=" + folder.file("lower") + ",upperdir=" + folder.file("upper")
                                    + ",workdir=" + folder.file("work");
        if (::mount("overlay", folder.file("merged").c_str(), "overlay", 0, options.c_str()) != 0) ::_exit(noOverlay);
        const int fd = ::open(folder.file("merged/trail.bsm").c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 && FileMapping::map(fd) ? mapped : notMapped);
    }
    const int status = waitForExit(child, 60000);
    if (status == noNamespace || status == noOverlay)
        GTEST_SKIP() << "no overlay can be mounted in a user namespace here";
    EXPECT_EQ(status, notMapped);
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
