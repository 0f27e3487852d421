// A trail used in place while it is emptied, cut or rewritten (by another thread here, as another
// process would), before, while or after it is decoded, or while the lease is lost as when the
// process was stopped: decoding and reading its records never fault, and what they read is what
// was loaded, or, once the file is reported lost, no longer the file's.

#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailFile.h"
#include "Engine/Support/Parallel.h"

#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string path;

enum Change { none, empty, cut, rewrite, writeAnew, emptyWithoutWaiting, loseLease, changeCount };
enum Moment { beforeDecoding, whileDecoding, afterDecoding, momentCount };

void put(const std::vector<uint8_t> &bytes, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    require(fd >= 0, "the trail can be written");
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        require(n > 0, "the trail can be written");
        done += size_t(n);
    }
    ::close(fd);
}

// What the screens read of each record: its bytes, its subject and texts read in place.
uint64_t digest(const std::vector<AuditRecord> &records)
{
    uint64_t sum = 0;
    const auto add = [&sum](uint64_t value) { sum = sum * 1099511628211u + value; };
    for (const AuditRecord &record : records) {
        for (const uint8_t byte : record.raw()) add(byte);
        if (const auto subject = record.subject()) add(uint64_t(subject->pid) << 32 | subject->auid);
        for (const std::string_view text : record.paths()) add(text.size());
        for (const std::string_view text : record.execArgs()) add(text.size());
    }
    return sum;
}

} // namespace

// The trail has no name in any folder: it is reached through a descriptor held open for the whole
// run, so nothing is left behind however the run ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FileMapping::startWatch({});
    for (const char *base : {"/dev/shm", "/tmp"}) {
        std::string folder = std::string(base) + "/mapped-fuzz-XXXXXX";
        if (!::mkdtemp(folder.data())) continue;
        const std::string named = folder + "/trail.bsm";
        const int made = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Read-only: a descriptor open for writing would keep every lease away.
        const int held = made >= 0 ? ::open(named.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (made >= 0) ::close(made);
        ::unlink(named.c_str());
        ::rmdir(folder.c_str());
        if (held >= 0) {
            path = "/proc/self/fd/" + std::to_string(held);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Parallel::Pool pool(3);
    FuzzedDataProvider in(data, size);
    const auto change = Change(in.ConsumeIntegralInRange<int>(0, changeCount - 1));
    const auto moment = Moment(in.ConsumeIntegralInRange<int>(0, momentCount - 1));
    const auto at = in.ConsumeIntegral<uint32_t>();
    const std::vector<uint8_t> trail = in.ConsumeRemainingBytes<uint8_t>();
    if (trail.empty() || path.empty()) return 0;

    // Large enough to be used in place: the trail again and again, ending where `at` says, often
    // inside a page.
    std::vector<uint8_t> bytes;
    const size_t total = FileMapping::smallest + at % 9000;
    while (bytes.size() < total) bytes.insert(bytes.end(), trail.begin(), trail.end());
    bytes.resize(total);
    put(bytes, O_TRUNC);
    const uint64_t expected = digest(
        BSMParser::parseFile(std::make_shared<const TrailBuffer>(bytes.begin(), bytes.end()), 1, 1, pool, 64 << 10)
            .records);

    TrailFile::Contents contents = TrailFile::read(path, pool);
    require(contents.error == 0, "the trail can be read");
    const TrailBytes mapped = contents.bytes;
    require(std::equal(mapped->begin(), mapped->end(), bytes.begin(), bytes.end()), "the bytes read are the file's");
    FileMapping *const mapping = const_cast<FileMapping *>(mapped->mapping());

    const auto makeChange = [&] {
        switch (change) {
        case none: break;
        case empty: put({}, O_TRUNC); break;
        case cut: require(::truncate(path.c_str(), off_t(at % total)) == 0, "the trail can be cut"); break;
        case rewrite: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            require(fd >= 0, "the trail can be opened for writing");
            const std::vector<uint8_t> other(trail.rbegin(), trail.rend());
            require(::pwrite(fd, other.data(), other.size(), off_t(at % total)) >= 0, "the trail can be rewritten");
            ::close(fd);
            break;
        }
        case writeAnew: put(std::vector<uint8_t>(trail.rbegin(), trail.rend()), O_TRUNC); break;
        case emptyWithoutWaiting:
            // Told to try again while the lease is given up.
            for (;;) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
                require(errno == EAGAIN || errno == EWOULDBLOCK, "a writer that will not wait is only told to retry");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            break;
        case loseLease:
            if (mapping) mapping->dropLeaseForTesting();
            put({}, O_TRUNC);
            break;
        case changeCount: break;
        }
    };
    std::thread changer;
    if (moment == beforeDecoding) makeChange();
    else if (moment == whileDecoding) changer = std::thread(makeChange);
    BSMParser::TrailResult decoded = BSMParser::parseFile(std::move(contents.bytes), 1, 1, pool, 64 << 10);
    if (changer.joinable()) changer.join();
    if (moment == afterDecoding) makeChange();

    // Read through, past a cut end too; a fault would end the run here.
    const uint64_t got = digest(decoded.records);
    if (change == loseLease && mapping) {
        for (int i = 0; i < 5000 && !mapping->isLost(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        require(mapping->isLost(), "a file changed without its lease is reported lost");
        return 0;
    }
    require(!mapping || !mapping->isLost(), "a file whose writers waited is never lost");
    require(got == expected, "the records decoded are the file's as it was loaded");
    require(digest(decoded.records) == expected, "the records read later are still the file's as it was loaded");
    return 0;
}
