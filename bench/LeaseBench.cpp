// How long a program that opens a loaded trail for writing waits while the trail's pages are
// copied, with one and with six trails of a size loaded in place.
//   LeaseBench [FOLDER] [RUNS]    FOLDER on a local disk (default: the temporary folder), RUNS per case (9)
// Each run opens one loaded trail for writing (without changing it), times the open, then loads
// it in place again. Prints the median and the worst wait per case.

#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailFile.h"
#include "Engine/Support/Parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool writeTrail(const std::string &path, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> block(size_t(8) << 20);
    uint32_t seed = 1;
    for (uint8_t &byte : block) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 24);
    }
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(block.size(), size - done);
        if (::write(fd, block.data(), n) != ssize_t(n)) return ::close(fd), false;
        done += n;
    }
    return ::close(fd) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string folder = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (!FileMapping::startWatch([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); })) return 1;
    Parallel::Pool &pool = Parallel::Pool::shared();

    std::printf("%-8s %-7s %5s %12s %12s\n", "trail", "loaded", "runs", "median ms", "worst ms");
    for (const size_t size : {size_t(129) << 20, size_t(1) << 30}) {
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(folder + "/lease-bench-" + std::to_string(size >> 20) + "-" + std::to_string(i) + ".bsm");
            if (!writeTrail(paths.back(), size)) {
                std::fprintf(stderr, "Couldn't write %s\n", paths.back().c_str());
                return 1;
            }
        }
        for (const size_t loaded : {size_t(1), size_t(6)}) {
            std::vector<TrailBytes> trails;
            for (size_t i = 0; i < loaded; ++i) {
                trails.push_back(TrailFile::read(paths[i], pool).bytes);
                if (!trails.back() || !trails.back()->mapping()) {
                    std::fprintf(stderr, "%s is not used in place: its file system refuses leases\n", paths[i].c_str());
                    return 1;
                }
            }
            std::vector<double> waits;
            for (int run = 0; run < runs; ++run) {
                const size_t which = size_t(run) % loaded;
                const auto start = Clock::now();
                const int writer = ::open(paths[which].c_str(), O_WRONLY | O_CLOEXEC);
                waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (writer < 0 || !trails[which]->mapping()->isCopy()) {
                    std::fprintf(stderr, "The writer of %s got through without a copy\n", paths[which].c_str());
                    return 1;
                }
                ::close(writer);
                trails[which].reset();
                trails[which] = TrailFile::read(paths[which], pool).bytes;
            }
            std::sort(waits.begin(), waits.end());
            std::printf("%-8s %-7zu %5d %12.1f %12.1f\n", (std::to_string(size >> 20) + " MB").c_str(), loaded, runs,
                        waits[waits.size() / 2], waits.back());
            std::fflush(stdout);
        }
        for (const std::string &path : paths) ::unlink(path.c_str());
    }
    return 0;
}
