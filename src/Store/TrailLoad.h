#pragma once

#include "Engine/Parser/BSMParser.h"
#include "Engine/Support/MemoryGuard.h"
#include "Engine/Support/Parallel.h"
#include "Store/LoadControl.h"
#include "Store/TrailSource.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reading and decoding one trail file for a load, and the sentences a load ends with.
namespace TrailLoad {

// What loading needs of a URL: the native path to open (none for a URL that is not a local file),
// the path the source keeps (the native bytes of a local file) and the name shown for it.
struct Location {
    std::optional<std::string> native;
    std::string path;
    std::string name;
};

Location locate(const QUrl &url);

// What reading and decoding one file gave, or how it ended early.
struct Loaded {
    BSMParser::TrailResult trail;
    int64_t bytes = 0;
    int error = 0;                      // errno of a failed read, or a FileError of its own
    std::optional<OutOfRoom> outOfRoom; // the memory guard stopped it
    uint64_t decoded = 0;               // bytes decoded when it was stopped
    uint64_t announced = 0;             // what the decode had taken at once by then (the records' slots)
    std::exception_ptr failure;         // anything else that ended it: a failed allocation, a cancellation
};

// What loading a file of `bytes` is expected to take at its peak, to choose the files of a call
// that load side by side: above what trails of usual shapes take (2.2 to 2.9 times their size).
// The guard still measures what they do take.
inline uint64_t expectedPeak(int64_t bytes)
{
    return 3 * uint64_t(std::max<int64_t>(bytes, 0));
}
// What analysing a record takes beyond what its load holds: its place in the merged list, the id
// index and its share of the process graph and statistics, about 85 bytes measured.
constexpr uint64_t analysisPerRecord = sizeof(AuditRecord) + 32;
// The sizes of the files to open, 0 for one that is not there or not a local file.
std::vector<int64_t> sizes(const std::vector<std::optional<std::string>> &natives);

// Reads and decodes the file, on the pool, at the control's checkpoints. Never throws: how it
// ended is in what it gives. The records keep windows into the one buffer the file was read
// into; their ids are given when the store takes them up.
std::shared_ptr<Loaded> read(const std::optional<std::string> &native, Parallel::Pool &pool, LoadControl &control);

// The source a decoded trail makes: every trail, read by a load or decoded by a caller, becomes one
// here. Takes its issues and file tokens; its records stay in `trail`, for the store to number.
TrailSource source(TrailSource::Kind kind, std::string name, std::optional<std::string> path, int64_t bytes,
                   BSMParser::TrailResult &trail);

// Why the file is refused on its own (the memory guard stopped it, it could not be read), or
// empty when it was decoded.
QString refusal(const Loaded &loaded, const std::string &name);
// What is said of a decoded file that gave issues and no records; empty otherwise.
QString doubt(const BSMParser::TrailResult &trail, const std::string &name);

// "Couldn't read a.bsm: loading it needs about 6.1 GB of memory, and 2.0 GB is available".
QString roomSentence(const std::string &verb, const std::string &name, uint64_t needed, uint64_t room);
// "<verb> <name>: <what the failure says>", a failed allocation as `lackOfMemory`.
QString failureSentence(const std::string &verb, const std::string &name, const std::exception_ptr &failure,
                        const char *lackOfMemory);

} // namespace TrailLoad
