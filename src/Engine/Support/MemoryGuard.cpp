#include "Engine/Support/MemoryGuard.h"

#include "Engine/Support/Memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Memory {

namespace {

std::optional<uint64_t> readNumber(const std::string &path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return std::nullopt;
    try {
        return std::stoull(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The machine's figures that the room under a group is weighed against.
struct Machine {
    std::optional<uint64_t> total, available;
    std::optional<uint64_t> lowWatermark; // the sum of the zones' low watermarks
};

Machine readMachine(const SystemFiles &files)
{
    Machine machine;
    std::ifstream info(files.meminfo);
    std::string key, unit;
    uint64_t value = 0;
    while (info >> key >> value) {
        std::getline(info, unit);
        if (key == "MemTotal:") machine.total = value * 1024;
        else if (key == "MemAvailable:") machine.available = value * 1024;
    }
    std::ifstream zones(files.zoneinfo);
    uint64_t pages = 0;
    bool found = false;
    for (std::string line; std::getline(zones, line);) {
        std::istringstream words(line);
        if (words >> key >> value && key == "low") {
            pages += value;
            found = true;
        }
    }
    if (found) machine.lowWatermark = pages * uint64_t(::sysconf(_SC_PAGESIZE));
    return machine;
}

// Two lines of a memory.stat file, in bytes, added up; 0 for one that is not there.
uint64_t statFields(const std::string &path, const std::string &first, const std::string &second)
{
    std::ifstream stat(path);
    std::string key;
    uint64_t value = 0, sum = 0;
    while (stat >> key >> value)
        if (key == first || key == second) sum += value;
    return sum;
}

// What of a group's file cache is not counted as room. The kernel keeps the machine's low
// watermark, at most half the cache, out of MemAvailable; a group keeps its share of that
// watermark, and a hundredth of its limit where the machine's figures are unknown.
uint64_t cacheReserve(uint64_t cache, uint64_t limit, const Machine &machine)
{
    uint64_t share = limit / 100;
    if (machine.total && *machine.total > 0 && machine.lowWatermark)
        share = uint64_t(double(*machine.lowWatermark) * double(std::min(limit, *machine.total))
                         / double(*machine.total));
    return std::min(cache / 2, share);
}

// The room under the limits of the process's control group and of each group above it: the
// tightest one counts. Version 2 names the group on a "0::" line, version 1 on a line of its
// memory controller. A group's usage counts the page cache, which reading a trail fills and
// reading it again moves to the active list: the kernel drops clean file pages of either list
// before it refuses the group memory, so they are room, not use.
std::optional<uint64_t> groupRoom(const SystemFiles &files, const Machine &machine)
{
    std::ifstream groups(files.cgroups);
    std::optional<uint64_t> room;
    const auto consider = [&](const std::string &folder, const char *limitName, const char *usageName,
                              const char *activeName, const char *inactiveName) {
        const auto limit = readNumber(folder + "/" + limitName);
        const auto usage = readNumber(folder + "/" + usageName);
        // Version 1 writes a number near 2^63 for no limit.
        if (!limit || !usage || *limit >= (uint64_t(1) << 62)) return;
        const uint64_t cache = statFields(folder + "/memory.stat", activeName, inactiveName);
        const uint64_t reclaimable = cache - cacheReserve(cache, *limit, machine);
        const uint64_t used = *usage - std::min(*usage, reclaimable);
        const uint64_t left = *limit > used ? *limit - used : 0;
        room = room ? std::min(*room, left) : left;
    };
    for (std::string line; std::getline(groups, line);) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool unified = line.starts_with("0::");
        std::stringstream names(controllers);
        bool memory = false;
        for (std::string name; std::getline(names, name, ',');) memory = memory || name == "memory";
        if (!unified && !memory) continue;
        const std::string root = unified ? files.cgroupRoot : files.cgroupRoot + "/memory";
        for (;;) {
            if (unified) consider(root + path, "memory.max", "memory.current", "active_file", "inactive_file");
            else
                consider(root + path, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_active_file",
                         "total_inactive_file");
            if (path.empty() || path == "/") break;
            path = path.substr(0, path.rfind('/'));
        }
    }
    return room;
}

} // namespace

std::optional<uint64_t> available()
{
    return availableFrom(SystemFiles());
}

std::optional<uint64_t> availableFrom(const SystemFiles &files)
{
    const Machine machine = readMachine(files);
    const auto system = machine.available;
    const auto group = groupRoom(files, machine);
    if (system && group) return std::min(*system, *group);
    return system ? system : group;
}

uint64_t resident()
{
    // The second field of statm: resident pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    unsigned long long size = 0, pages = 0;
    if (std::sscanf(text, "%llu %llu", &size, &pages) != 2) return 0;
    return uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
}

std::string byteText(uint64_t bytes)
{
    char text[48];
    if (bytes >= 1000000000ull) std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    else if (bytes >= 1000000ull) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 999) / 1000));
    return text;
}

} // namespace Memory

MemoryGuard::MemoryGuard(const Available &available, Resident resident, uint64_t reserved)
    : m_resident(std::move(resident))
{
    const std::optional<uint64_t> free = available ? available() : std::nullopt;
    if (!free || !m_resident) return;
    m_start = m_resident();
    // A file used in place takes fresh memory the size of its copy when someone changes it: what
    // the system has free now owes that to the files already mapped.
    const uint64_t owed = std::min<uint64_t>(*free, Memory::copiesOwed());
    const uint64_t room = *free - owed - (*free - owed) / 10;
    m_room = room - std::min(room, reserved);
}

void MemoryGuard::check(uint64_t upcoming, bool always)
{
    if (!m_room) return;
    if (upcoming == 0 && !always) {
        const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        int64_t last = m_lastRead.load(std::memory_order_relaxed);
        if (now - last < 1000 || !m_lastRead.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    }
    const uint64_t now = m_resident();
    const uint64_t taken = (now > m_start ? now - m_start : 0) + upcoming;
    if (taken > *m_room) throw OutOfRoom(taken, *m_room);
}
