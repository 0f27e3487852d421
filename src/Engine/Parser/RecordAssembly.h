#pragma once

// Building: what one record's tokens make of an AuditRecord, and the one token loop that every
// walk over a record's tokens goes through.

#include "Engine/BSM/BSMError.h"
#include "Engine/BSM/ByteReader.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/AuditRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

class RecordBuilder;
struct TokenReuse;

namespace RecordAssembly {

// The one token loop: decodes from offset 0 up to a trailer, the end or the first failure, and
// hands each token to visit(id, offset, length, payload), which returns false to stop early.
// reuse(id, offset) may take a token it has met before and return its length, so that it is
// not decoded again; it returns 0 otherwise. Returns the decoding error text, if any.
template <typename Reuse, typename Visit>
std::optional<std::string> forEachToken(std::span<const uint8_t> bytes, Reuse &&reuse, Visit &&visit)
{
    const int64_t count = static_cast<int64_t>(bytes.size());
    ByteReader reader(bytes);
    int64_t offset = 0;
    while (offset < count) {
        const uint8_t id = bytes[static_cast<size_t>(offset)];
        if (const int64_t length = reuse(id, offset)) {
            offset += length;
            continue;
        }
        reader.offset = offset + 1;
        bool more;
        try {
            TokenPayload payload = BSMParser::decode(id, reader);
            // visit only moves decoded values, so any BSMError caught here is the decoder's.
            more = visit(id, offset, reader.offset - offset, std::move(payload));
        } catch (const BSMError &e) {
            return e.description() + " (" + std::to_string(count - offset) + " bytes not decoded)";
        }
        if (!more || id == TokenID::trailer) break;
        offset = reader.offset;
    }
    return std::nullopt;
}

// What building one record found.
struct Built {
    bool record = false; // false: no readable header token, and no record
    // Where the token walk stopped at a trailer before the record's declared end: the offset
    // within the record of the first byte after the trailer; 0 otherwise.
    size_t hiddenFrom = 0;
};

// Fills a default record from one record's bytes, bytes [offset, offset + size) of the builder's
// buffer. Without a readable header token the record is only partly set and must be dropped.
Built buildRecord(AuditRecord &record, RecordBuilder &builder, const uint8_t *buffer, size_t offset, size_t size,
                  int64_t id, int64_t source, TokenReuse *tokens);

} // namespace RecordAssembly
