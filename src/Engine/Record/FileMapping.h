#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A large file's bytes mapped from the page cache instead of copied into fresh memory, which on
// these machines costs more than decoding them.
//
// A mapping shows whatever the file holds now, and touching a page past a truncated end raises
// SIGBUS. So a file is mapped only under a read lease, owned by the process: before any process
// may open it for writing or truncate it, the kernel signals us and holds that process back; a
// watch thread then replaces the mapping in place with a private copy of the same bytes and gives
// the lease up. Readers on other threads never see a gap or a changed byte. Where no lease can be
// had (the file is open for writing somewhere, belongs to someone else and the process may not
// lease others' files, as root may, or lies on a file system whose files can change without the
// kernel here knowing), nothing is mapped and the caller reads the file.
//
// The kernel holds a writer back only for its lease-break time (45 s by default). When the copy
// cannot be made by then (no memory for it), or the process could not answer at all (it was
// stopped), the mapping is lost: its pages are swapped for zeros, never for what the file holds
// now, and whoever subscribed to losses is told, so the trail can be closed and the user told.
// A read that faults on a mapped page meanwhile is caught and reads zeros, and a process that
// resumes after a stop swaps the pages of every file whose lease went meanwhile for zeros as it
// resumes (its resume handler or the watch, whichever comes first); its other threads resume
// with it, so what they read in that moment may be the file's new bytes. A copy is made only
// where the memory left (the control group's included) holds it.
class FileMapping {
public:
    // Files below this size are read: their copy costs less than a lease.
    static constexpr size_t smallest = size_t(1) << 20;
    // Every mapping keeps a descriptor open while it holds its lease: bounded, so thousands of
    // trails never use up the process's descriptors.
    static constexpr size_t mostLeased = 64;

    // Where the machinery's failures are written; called from any thread.
    using Log = std::function<void(const std::string &)>;

    // Installs the handlers of lease breaks (SIGIO), of faults in mapped pages (SIGBUS) and of
    // resuming after a stop (SIGCONT) for the whole process and starts the watch thread. Each
    // signal goes on to whatever handled it before, called as it was installed; a SIGIO or SIGBUS
    // that is not ours (sent by a process, or a fault outside every mapping) that nothing handled
    // before is ignored where it was, else gets its default action. The watch survives every
    // allocation failing. The application calls it once, at start-up; until it has, nothing is
    // mapped. Later calls change nothing and say whether the first worked. False, with the reason
    // logged, when the watch cannot run.
    static bool startWatch(Log log);

    // The whole of the regular file open read-only on `fd`, mapped; null where that cannot be
    // kept safe or the file is smaller than `smallest`. `fd` stays the caller's. Its pages are
    // read in before it returns, without holding up the watch.
    static std::unique_ptr<FileMapping> map(int fd);
    ~FileMapping();
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;

    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    // Whether the file's pages were swapped for a private copy, because someone wanted to change it.
    bool isCopy() const;
    // Whether the file changed before its bytes could be kept: they read as zeros now.
    bool isLost() const;
    // Whether every byte read from it so far was the file's as it was mapped: false once it is
    // lost, and already when a page has faulted or the kernel let a writer through, before the
    // watch has seen it. Waits while the watch is copying or dropping it. Call it after the reads
    // it vouches for.
    bool heldUnchanged() const;

    // Calls `lost` on the watch thread after any mapping is lost, for as long as the subscription
    // lives. The call must be quick and may not subscribe or unsubscribe.
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(std::function<void()> lost);
        ~Subscription();
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

    private:
        uint64_t m_id = 0;
    };

    // Tests only: the next `count` copies fail as they do when no memory is left, and a copy that
    // cannot be made is retried for `retryFor` (none: for the kernel's lease-break time).
    static void failCopiesForTesting(int count, std::optional<std::chrono::milliseconds> retryFor);
    // Tests only: whether the watch also looks at every lease four times a second, besides when
    // a break is signalled. Returns once the watch has looked at every lease since the call and
    // waits with the new setting, so that nothing before the call wakes it again.
    static void setBackstopForTesting(bool on);
    // Tests only: gives the lease up without a copy, as the kernel does when a writer has waited
    // its whole lease-break time.
    void dropLeaseForTesting();

private:
    FileMapping(uint8_t *data, size_t size, size_t reserved, int fd, int slot)
        : m_data(data), m_size(size), m_reserved(reserved), m_fd(fd), m_slot(slot)
    {}
    friend struct LeaseWatch;

    enum class State { leased, copied, lost };

    uint8_t *const m_data;
    const size_t m_size;
    const size_t m_reserved; // the mapped pages, and a page of zeros after them
    std::atomic<State> m_state{State::leased};
    // The rest is the watch's: under its mutex, or its own while `m_busy`.
    int m_fd;            // the leased descriptor; -1 once the lease is given up
    const int m_slot;    // where the fault handler finds the mapping
    bool m_busy = false; // the watch is copying or dropping it, outside its mutex
    bool m_lossTold = false;
    std::chrono::steady_clock::time_point m_breakSeen{}; // when a break was first seen, while copies fail
};
