#pragma once

// Framing: where a trail's records lie. Finding them, resynchronising past damage, and cutting a
// buffer into parts that decode side by side as one pass would.

#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/AuditRecord.h"
#include "Engine/Support/Parallel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace RecordFraming {

// Points a file-mode pass over the buffer passes through, about `partSize` bytes apart: the buffer
// can be cut there, and each part parsed on its own goes exactly as it would within the whole.
// The walk takes the pass's own path, across damage too, without decoding; the records counted
// are the headers whose size fits, each of which the pass decodes or drops.
struct Framing {
    struct Part {
        int64_t begin = 0;
        size_t records = 0; // record headers in it
    };
    std::vector<Part> parts;
};

enum class AtDamage { stop, follow };

// The pass's path from `offset` to the first point at or past `limit`, or to where it stops.
// Where it goes next depends on nothing but where it is, so two walks that meet go on together.
struct Walk {
    int64_t end = 0;
    size_t records = 0;
    bool stopped = false;
};

Walk walk(std::span<const uint8_t> bytes, int64_t offset, int64_t limit, AtDamage atDamage);

// Found side by side: one walk per stretch of `partSize` bytes, each from the first whole record
// in its stretch, which is almost always where the pass enters it. One thread then follows the
// pass from stretch to stretch, taking a stretch's walk where the pass enters the stretch there
// and walking it itself where not. Parts begin where the pass enters a stretch.
Framing frame(std::span<const uint8_t> bytes, int64_t partSize, Parallel::Pool &pool);

// Where a parse of part of a buffer puts its records: appended to a list, or into slots set
// aside for them by the framing pass.
struct RecordSink {
    std::vector<AuditRecord> *list = nullptr;
    AuditRecord *slots = nullptr;
    uint8_t *dropped = nullptr; // per slot, set when its bytes made no record
    size_t used = 0;
    size_t droppedCount = 0;

    AuditRecord &next() { return list ? list->emplace_back() : slots[used]; }
    void keep() { ++used; }
    void drop()
    {
        ++droppedCount;
        if (list) list->pop_back();
        else dropped[used++] = 1;
    }
};

// The parse loop from `begin` until it reaches `end`, a point it passes through, or stops.
// Sizes are measured and damage skipped against the whole buffer, so a part follows the path of
// one pass over it exactly. Results are appended to `result`, records to `sink`.
void parseRange(const TrailBytes &data, int64_t begin, int64_t end, int64_t source, int64_t firstID, bool isStream,
                bool resynchronising, BSMParser::TrailResult &result, RecordSink &sink);

} // namespace RecordFraming
