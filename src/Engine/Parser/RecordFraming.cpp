#include "Engine/Parser/RecordFraming.h"

#include "Engine/BSM/ByteReader.h"
#include "Engine/BSM/UTF8.h"
#include "Engine/Parser/RecordAssembly.h"
#include "Engine/Parser/TokenReuse.h"
#include "Engine/Record/RecordBuilder.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr int64_t minimumRecordSize = 18;
constexpr int64_t maximumRecordSize = 16777216;
// Resynchronisation trusts a candidate header only when it also looks like what a kernel writes.
constexpr uint32_t maximumResyncSize = 0xFFFFF;
constexpr int64_t fileTokenFixedSize = 11;
constexpr int64_t trailerSize = 7;

// Resynchronisation's test of a candidate header, applied to as many of its six bytes as the
// buffer holds: true when none of the bytes present rules it out.
bool mayOpenRecord(const uint8_t *p, int64_t available)
{
    if (!TokenID::isHeader(p[0])) return false;
    if (available > 1 && p[1] != 0) return false;
    if (available > 2 && p[2] > maximumResyncSize >> 16) return false;
    if (available > 4 && bigEndian32(p + 1) < minimumRecordSize) return false;
    if (available > 5 && p[5] != 2 && p[5] != 10 && p[5] != 11) return false;
    return true;
}

// Whether a record that resynchronisation would accept starts at `at` and ends, inside the
// buffer, with a trailer that repeats its size: what a writer leaves of a record it finished.
bool isWholeRecord(std::span<const uint8_t> bytes, int64_t at)
{
    const int64_t count = static_cast<int64_t>(bytes.size());
    const uint8_t *p = bytes.data() + at;
    if (count - at < 6 || !mayOpenRecord(p, 6)) return false;
    const int64_t size = bigEndian32(p + 1);
    if (size < minimumRecordSize + trailerSize || at + size > count) return false;
    const uint8_t *trailer = p + size - trailerSize;
    return trailer[0] == TokenID::trailer && trailer[1] == 0xB1 && trailer[2] == 0x05
           && bigEndian32(trailer + 3) == uint32_t(size);
}

// After a header that claims more bytes than the buffer holds: the next whole record, or the
// buffer's size. The claim may be a lie that would hide every record after it, or the end of a
// trail cut mid-write, whose own bytes must make nothing that is not a finished record.
int64_t nextWholeRecord(std::span<const uint8_t> bytes, int64_t start)
{
    const int64_t count = static_cast<int64_t>(bytes.size());
    for (int64_t at = start; at < count; ++at)
        if (TokenID::isHeader(bytes[size_t(at)]) && isWholeRecord(bytes, at)) return at;
    return count;
}

} // namespace

namespace BSMParser {

int64_t resync(std::span<const uint8_t> bytes, int64_t start)
{
    const int64_t count = static_cast<int64_t>(bytes.size());
    const uint8_t *p = bytes.data();
    for (int64_t at = start < 0 ? 0 : start; at + 10 < count; ++at) {
        if (mayOpenRecord(p + at, count - at)) return at;
    }
    return count;
}

} // namespace BSMParser

namespace RecordFraming {

Walk walk(std::span<const uint8_t> bytes, int64_t offset, int64_t limit, AtDamage atDamage)
{
    using BSMParser::resync;
    const int64_t count = static_cast<int64_t>(bytes.size());
    const uint8_t *p = bytes.data();
    const bool follow = atDamage == AtDamage::follow;
    Walk walked;
    const auto stop = [&] {
        walked.end = offset;
        walked.stopped = true;
        return walked;
    };
    while (offset < limit) {
        const uint8_t b = p[offset];
        if (TokenID::isHeader(b)) {
            if (offset + 5 > count) return stop();
            const int64_t size = bigEndian32(p + offset + 1);
            if (size < minimumRecordSize || size > maximumRecordSize) {
                if (!follow) return stop();
                offset = resync(bytes, offset + 1);
            } else if (offset + size > count) {
                if (!follow) return stop();
                offset = nextWholeRecord(bytes, offset + 1);
            } else {
                ++walked.records;
                offset += size;
            }
        } else if (b == TokenID::file) {
            if (offset + fileTokenFixedSize > count) return stop();
            const int64_t size = fileTokenFixedSize + ((int64_t(p[offset + 9]) << 8) | p[offset + 10]);
            if (offset + size > count) return stop();
            offset += size;
        } else {
            if (!follow) return stop();
            offset = resync(bytes, offset + 1);
        }
    }
    walked.end = offset;
    walked.stopped = offset >= count;
    return walked;
}

Framing frame(std::span<const uint8_t> bytes, int64_t partSize, Parallel::Pool &pool)
{
    const int64_t count = static_cast<int64_t>(bytes.size());
    const auto stretches = size_t((count + partSize - 1) / partSize);
    const auto limit = [&](size_t k) { return std::min(count, int64_t(k + 1) * partSize); };
    struct Guess {
        int64_t begin = -1; // none found
        Walk walked;
    };
    std::vector<Guess> guesses(stretches);
    pool.forEach(stretches, [&](size_t k) {
        int64_t begin = 0;
        if (k > 0) {
            begin = int64_t(k) * partSize;
            while (begin < limit(k) && !(TokenID::isHeader(bytes[size_t(begin)]) && isWholeRecord(bytes, begin)))
                ++begin;
            if (begin == limit(k)) return;
        }
        guesses[k] = {begin, walk(bytes, begin, limit(k), AtDamage::follow)};
    });
    Framing framing;
    int64_t offset = 0;
    for (size_t k = 0; k < stretches; ++k) {
        if (offset >= limit(k)) continue;
        const Walk walked = guesses[k].begin == offset ? guesses[k].walked
                                                       : walk(bytes, offset, limit(k), AtDamage::follow);
        framing.parts.push_back({offset, walked.records});
        offset = walked.end;
        if (walked.stopped) break;
    }
    return framing;
}

void parseRange(const TrailBytes &data, int64_t begin, int64_t end, int64_t source, int64_t firstID, bool isStream,
                bool resynchronising, BSMParser::TrailResult &result, RecordSink &sink)
{
    using namespace BSMParser;
    const std::span<const uint8_t> bytes(*data);
    const uint8_t *p = bytes.data();
    const int64_t count = static_cast<int64_t>(bytes.size());
    int64_t offset = begin;
    int64_t nextID = firstID;
    TokenReuse tokens{IdentityPool(static_cast<size_t>(end - begin)), SubjectCache(static_cast<size_t>(end - begin))};
    RecordBuilder builder(data, static_cast<size_t>(end - begin));
    // However the parse ends, the storage gives back what its last block did not use.
    struct Trim {
        RecordBuilder &builder;
        ~Trim() { builder.trim(); }
    } trim{builder};

    auto issue = [&](int64_t at, std::string message) {
        ++result.issueCount;
        if (result.issues.size() < keptIssues)
            result.issues.push_back(ParseIssue{Uuid::random(), at, std::move(message)});
    };
    // Resynchronisation never examines a buffer's last 10 bytes. In a file they are junk, but in a
    // stream they may begin the next record, cut by the read: leave them for the next call from
    // the first byte that could open a record, and have that call go on searching from there,
    // with the full test, as one call over all the bytes would. True when parsing stops there.
    auto skipDamage = [&](int64_t from) {
        offset = resync(bytes, from);
        if (!isStream || offset < count) return false;
        result.resynchronising = true;
        for (int64_t at = std::max(from, count - 10); at < count; ++at) {
            if (mayOpenRecord(p + at, count - at)) {
                result.bytesConsumed = at;
                return true;
            }
        }
        return false;
    };
    // Stops a stream parse at an unfinished record or file token that needs `need` bytes.
    auto wait = [&](int64_t need) {
        result.bytesConsumed = offset;
        result.awaiting = need;
    };

    if (resynchronising && skipDamage(begin)) return;
    // A checkpoint every so many bytes: often enough that a load stops soon when asked to, rarely
    // enough to cost nothing.
    constexpr int64_t checkpointBytes = 64 << 10;
    int64_t checked = offset;
    while (offset < end) {
        if (offset - checked >= checkpointBytes) {
            Parallel::checkpoint(uint64_t(offset - checked));
            checked = offset;
        }
        const uint8_t b = p[offset];
        if (TokenID::isHeader(b)) {
            if (offset + 5 > count) {
                wait(5);
                return;
            }
            const int64_t size = bigEndian32(p + offset + 1);
            if (size < minimumRecordSize || size > maximumRecordSize) {
                issue(offset, "implausible record size " + std::to_string(size) + "; resynchronising");
                if (skipDamage(offset + 1)) return;
                continue;
            }
            if (offset + size > count) {
                if (isStream) {
                    wait(size);
                    return;
                }
                issue(offset, "record truncated (" + std::to_string(size) + " bytes declared, "
                                  + std::to_string(count - offset) + " available)");
                offset = nextWholeRecord(bytes, offset + 1);
                continue;
            }
            AuditRecord &record = sink.next();
            const RecordAssembly::Built built = RecordAssembly::buildRecord(record, builder, p,
                                                                            static_cast<size_t>(offset),
                                                                            static_cast<size_t>(size), nextID, source,
                                                                            &tokens);
            if (built.record) {
                ++nextID;
                sink.keep();
                // A writer ends every record at its trailer: bytes kept behind one are hidden from
                // every decoder that stops there, so they are never passed over without a word.
                if (built.hiddenFrom)
                    issue(offset + int64_t(built.hiddenFrom),
                          std::to_string(size - int64_t(built.hiddenFrom)) + " bytes after the record's trailer");
            } else {
                sink.drop();
                issue(offset, "unreadable header");
            }
            offset += size;
        } else if (b == TokenID::file) {
            if (offset + fileTokenFixedSize > count) {
                if (isStream) wait(fileTokenFixedSize);
                else result.bytesConsumed = count;
                return;
            }
            const int64_t nameLength = (int64_t(p[offset + 9]) << 8) | p[offset + 10];
            if (offset + fileTokenFixedSize + nameLength > count) {
                if (isStream) wait(fileTokenFixedSize + nameLength);
                else result.bytesConsumed = count;
                return;
            }
            // Between records the whole millisecond field counts, unlike inside a record.
            FileToken token;
            token.time = static_cast<double>(bigEndian32(p + offset + 1))
                         + static_cast<double>(bigEndian32(p + offset + 5)) / 1000.0;
            const uint8_t *name = p + offset + fileTokenFixedSize;
            int64_t length = nameLength;
            while (length > 0 && name[length - 1] == 0) --length;
            token.name = UTF8::decodeLossy(name, static_cast<size_t>(length));
            result.fileTokens.push_back(std::move(token));
            offset += fileTokenFixedSize + nameLength;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            issue(offset,
                  std::string("unexpected byte 0x") + hex[b >> 4] + hex[b & 15] + " outside a record; resynchronising");
            if (skipDamage(offset + 1)) return;
        }
    }
    result.bytesConsumed = offset;
}

} // namespace RecordFraming
