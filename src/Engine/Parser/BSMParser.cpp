/*
 * Entry points of the BSM parser: parse a whole trail, parse a large file in parallel parts, build
 * a single record, and list a record's tokens. parse sizes the record list with a framing walk and
 * hands the whole range to RecordFraming::parseRange. parseFile frames the file into parts, lets
 * each part fill its own slots of one preallocated array, then removes slots that made no record,
 * renumbers the rest, and merges issues and file tokens in part order. Token listing goes through
 * RecordAssembly::forEachToken.
 */
#include "Engine/Parser/BSMParser.h"

#include "Engine/Parser/RecordAssembly.h"
#include "Engine/Parser/RecordFraming.h"
#include "Engine/Record/RecordBuilder.h"
#include "Engine/Support/Memory.h"
#include "Engine/Support/Parallel.h"

#include <algorithm>
#include <utility>

// The front: framing finds the records (RecordFraming), building makes each one
// (RecordAssembly), and the tokens records repeat are kept once (TokenReuse).

namespace {

// Returns 0 for every token id and length.
constexpr auto decodeEveryToken = [](uint8_t, int64_t) -> int64_t { return 0; };

} // namespace

namespace BSMParser {

TrailResult parse(TrailBytes data, int64_t source, int64_t firstID, bool isStream, bool resynchronising)
{
    TrailResult result;
    // No buffer gives an empty result with no records or issues.
    if (!data) return result;
    // Sized once for a clean trail; damage ends the count early and the list then simply grows.
    result.records.reserve(
        RecordFraming::walk(*data, 0, static_cast<int64_t>(data->size()), RecordFraming::AtDamage::stop).records);
    RecordFraming::RecordSink sink{&result.records};
    RecordFraming::parseRange(data, 0, static_cast<int64_t>(data->size()), source, firstID, isStream, resynchronising,
                              result, sink);
    return result;
}

TrailResult parseFile(TrailBytes data, int64_t source, int64_t firstID, Parallel::Pool &pool, int64_t partSize)
{
    // One pass is used when there is no buffer, a single thread, or a file smaller than two parts:
    // with 8 MiB parts, a 15 MiB file is parsed in one pass.
    if (!data || pool.threads() <= 1 || static_cast<int64_t>(data->size()) < 2 * partSize)
        return parse(std::move(data), source, firstID, false);
    const RecordFraming::Framing framing = RecordFraming::frame(*data, partSize, pool);
    const size_t parts = framing.parts.size();
    std::vector<size_t> firstSlot(parts + 1, 0);
    // Running sums give each part's first slot: parts of 3, 5 and 2 records start at slots 0, 3
    // and 8, with 10 slots in all.
    for (size_t i = 0; i < parts; ++i) firstSlot[i + 1] = firstSlot[i] + framing.parts[i].records;
    TrailResult result;
    Parallel::checkpoint(0, firstSlot[parts] * (sizeof(AuditRecord) + 1));
    // The records' pages are made present side by side, not on first write by this thread alone.
    result.records.reserve(firstSlot[parts]);
    Memory::prefault(result.records.data(), firstSlot[parts] * sizeof(AuditRecord), pool);
    result.records.resize(firstSlot[parts]);
    // One byte per slot, set for a slot whose header made no record.
    std::vector<uint8_t> dropped(result.records.size(), 0);
    std::vector<size_t> droppedIn(parts, 0);
    std::vector<TrailResult> pieces(parts);
    const int64_t size = static_cast<int64_t>(data->size());
    pool.forEach(parts, [&](size_t i) {
        // Each part ends where the next begins, and the last one at the trail's end.
        const int64_t end = i + 1 < parts ? framing.parts[i + 1].begin : size;
        RecordFraming::RecordSink slots{nullptr, result.records.data() + firstSlot[i], dropped.data() + firstSlot[i]};
        // Numbered as if no header before them were unreadable, which is almost always so.
        RecordFraming::parseRange(data, framing.parts[i].begin, end, source, firstID + int64_t(firstSlot[i]), false,
                                  false, pieces[i], slots);
        droppedIn[i] = slots.droppedCount;
    });
    // Records are numbered as one pass numbers them: in order, skipping bytes that made none.
    const bool anyDropped = std::any_of(droppedIn.begin(), droppedIn.end(), [](size_t n) { return n != 0; });
    if (anyDropped) {
        // Compaction: with slot 2 of five dropped, records 0, 1, 3 and 4 move to slots 0 to 3 and
        // get ids firstID to firstID+3.
        size_t kept = 0;
        for (size_t i = 0; i < result.records.size(); ++i) {
            if (dropped[i]) continue;
            if (kept != i) result.records[kept] = std::move(result.records[i]);
            result.records[kept].id = firstID + int64_t(kept);
            ++kept;
        }
        result.records.resize(kept);
        // Slots of headers that made no record would otherwise be held as long as the records.
        if (kept < result.records.capacity() / 2) result.records.shrink_to_fit();
    }
    for (TrailResult &piece : pieces) {
        for (ParseIssue &issue : piece.issues) {
            // At most keptIssues issues are kept, taken in part order, while issueCount still adds
            // up every part's count.
            if (result.issues.size() == keptIssues) break;
            result.issues.push_back(std::move(issue));
        }
        result.issueCount += piece.issueCount;
        for (FileToken &token : piece.fileTokens) result.fileTokens.push_back(std::move(token));
    }
    // The last part ends at the trail's end, so its count of consumed bytes stands for the whole.
    result.bytesConsumed = pieces.back().bytesConsumed;
    return result;
}

TrailResult parse(std::span<const uint8_t> data, int64_t source, int64_t firstID, bool isStream, bool resynchronising)
{
    // The span is copied into a new buffer that the records share, so the caller's bytes need not
    // outlive them.
    return parse(std::make_shared<const TrailBuffer>(data.begin(), data.end()), source, firstID, isStream,
                 resynchronising);
}

std::optional<AuditRecord> makeRecord(std::span<const uint8_t> bytes, int64_t id, int64_t source)
{
    auto buffer = std::make_shared<const TrailBuffer>(bytes.begin(), bytes.end());
    RecordBuilder builder(buffer, buffer->size());
    std::optional<AuditRecord> record(std::in_place);
    // The last argument is passed as null; a build that yields no record gives nullopt.
    if (!RecordAssembly::buildRecord(*record, builder, buffer->data(), 0, buffer->size(), id, source, nullptr).record)
        return std::nullopt;
    builder.trim();
    return record;
}

TokenList tokens(std::span<const uint8_t> bytes)
{
    TokenList list;
    list.error = RecordAssembly::forEachToken(
        bytes, decodeEveryToken, [&](uint8_t id, int64_t offset, int64_t length, TokenPayload &&payload) {
            list.tokens.push_back(BSMToken{id, offset, length, std::move(payload)});
            return true;
        });
    return list;
}

std::optional<std::string> eachToken(std::span<const uint8_t> bytes, const std::function<bool(BSMToken &&)> &visit)
{
    // A checkpoint is passed once per 64 KiB of token offsets, with the bytes covered since the
    // last one.
    constexpr int64_t checkpointBytes = 64 * 1024;
    int64_t checked = 0;
    return RecordAssembly::forEachToken(bytes, decodeEveryToken,
                                        [&](uint8_t id, int64_t offset, int64_t length, TokenPayload &&payload) {
                                            if (offset - checked >= checkpointBytes) {
                                                Parallel::checkpoint(uint64_t(offset - checked));
                                                checked = offset;
                                            }
                                            return visit(BSMToken{id, offset, length, std::move(payload)});
                                        });
}

} // namespace BSMParser
