// Exports 1,000,000 records to CSV and JSON. Reports throughput (bytes_per_second) and memory:
// records_MB is the resident size once the records are built, export_peak_MB how far the peak
// resident size rose during the export itself, which should stay near the writer's buffer.
#include "Engine/Record/RecordBuilder.h"
#include "Engine/Export/EventExporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t recordCount = 1'000'000;

// On Linux, ru_maxrss is in kilobytes, and it is a peak that never falls during the process's
// life.
double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The second field of statm is the number of resident pages. It becomes 0 MB if the file cannot be
// read or parsed.
double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A mix like a busy trail: executions with arguments, file opens, failures, network records.
const std::vector<AuditRecord> &records()
{
    // The records are built once, on first use, and shared by all four benchmarks, so building
    // them is never timed.
    static const std::vector<AuditRecord> all = [] {
        std::vector<AuditRecord> list(recordCount);
        RecordBuilder builder(nullptr, recordCount * 64);
        // i % 4 cycles through the four kinds. euid is 0 on every seventh record, and every third
        // record has a non-zero terminal address.
        for (size_t i = 0; i < list.size(); ++i) {
            AuditRecord &r = list[i];
            r.id = static_cast<int64_t>(i + 1);
            r.source = 1;
            r.time = 1709647629.0 + static_cast<double>(i) * 0.013;
            SubjectInfo s;
            s.auid = 501;
            s.euid = i % 7 == 0 ? 0 : 501;
            s.pid = static_cast<uint32_t>(1000 + i % 5000);
            s.sid = 100017;
            s.terminalAddress = TerminalAddress::fromText(i % 3 == 0 ? "10.0.0.5" : "0.0.0.0").value();
            builder.setSubject(s);
            r.processImage = i % 2 ? "/usr/bin/ssh" : "/bin/zsh";
            switch (i % 4) {
            case 0:
                r.event = 23;
                builder.setExecArgs({"ssh", "-o", "StrictHostKeyChecking=no", "user@host.example", "uptime"});
                builder.addPath("/usr/bin/ssh");
                builder.addPath("/usr/lib/dyld");
                break;
            case 1:
                r.event = 72;
                builder.addPath("/Users/orvik/Library/Preferences/com.example.settings.plist");
                // Only records where i % 4 == 1 and i % 9 == 0 fail, for example i = 9 and i = 45.
                r.returnStatus = i % 9 == 0 ? 13 : 0;
                break;
            case 2:
                r.event = 43190;
                builder.addSocket("192.168.1.20:443");
                builder.addText("connect, retry \"2\"");
                break;
            default:
                r.event = 6152;
                builder.addText("successful login orvik");
                break;
            }
            builder.finish(r, 0, 0);
        }
        builder.trim();
        return list;
    }();
    return all;
}

void exportToFile(benchmark::State &state, Exporter::Format format)
{
    const std::vector<AuditRecord> &list = records();
    // Measured after records() has built the list, so this figure includes the records.
    const double before = residentMB();
    const double peakBefore = peakResidentMB();
    const std::filesystem::path path = std::filesystem::temp_directory_path()
                                       / ("quillmarsh-export-bench." + std::string(Exporter::fileExtension(format)));
    int64_t bytes = 0;
    for (auto _ : state) {
        Exporter::exportEvents(Exporter::RecordList::of(list), format, path.string());
        // Each iteration overwrites the same file, so its size is that iteration's output; the
        // sizes add up across iterations.
        bytes += static_cast<int64_t>(std::filesystem::file_size(path));
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(bytes);
    state.counters["records_MB"] = before;
    // The peak already includes building the records, so the rise is taken above whichever is
    // larger, before or peakBefore. For example, with before at 850, peakBefore at 900 and a final
    // peak of 920, the rise is 20. The result is clamped at 0 when the export did not raise the
    // peak.
    state.counters["export_peak_MB"] = std::max(0.0, peakResidentMB() - std::max(before, peakBefore));
    // Average output per iteration, in MB.
    state.counters["file_MB"] = static_cast<double>(bytes) / static_cast<double>(state.iterations())
                                / (1024.0 * 1024.0);
}

// Counts the bytes and drops them: the encoding alone, without the disk.
class CountingBuffer : public std::streambuf {
public:
    // The count is never reset, so it holds the total over all iterations, which is what
    // SetBytesProcessed expects.
    int64_t count = 0;

protected:
    // Reporting all n characters as written means the stream never sees a failed write.
    std::streamsize xsputn(const char *, std::streamsize n) override
    {
        count += n;
        return n;
    }
    int_type overflow(int_type c) override
    {
        ++count;
        return c;
    }
};

void encodeOnly(benchmark::State &state, Exporter::Format format)
{
    const std::vector<AuditRecord> &list = records();
    // No put area is ever set, so every character reaches xsputn or overflow and is counted.
    CountingBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : state) Exporter::writeEvents(out, Exporter::RecordList::of(list), format);
    state.SetBytesProcessed(buffer.count);
}

void BM_ExportCSVFile(benchmark::State &state)
{
    exportToFile(state, Exporter::Format::csv);
}
void BM_ExportJSONFile(benchmark::State &state)
{
    exportToFile(state, Exporter::Format::json);
}
void BM_EncodeCSV(benchmark::State &state)
{
    encodeOnly(state, Exporter::Format::csv);
}
void BM_EncodeJSON(benchmark::State &state)
{
    encodeOnly(state, Exporter::Format::json);
}

// The file benchmarks use wall time so that disk waits are included; the encode-only ones use CPU
// time.
BENCHMARK(BM_ExportCSVFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportJSONFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeJSON)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
