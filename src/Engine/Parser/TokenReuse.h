#pragma once

// Interning: the tokens that repeat byte for byte across a buffer's records are decoded once and
// kept once. Header only, since every lookup sits inside the token loop.

#include "Engine/BSM/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

// Identity tokens repeat byte for byte in every record a process writes. Records parsed from
// one buffer share one stored value per distinct token, and a token met before is not decoded
// again: the same bytes always decode to the same value and length. A token is looked up by a
// hash of all its bytes and compared with one kept token at most: however alike a trail's tokens
// are made, a lookup costs less than decoding, and tokens whose hashes meet are only decoded.
class IdentityPool {
public:
    struct Entry {
        std::string_view bytes; // the whole token, id byte included
        uint32_t identity;      // in the builder's storage
    };

    // A pool for a buffer of this many bytes: smaller buffers hold fewer programs.
    explicit IdentityPool(size_t bufferBytes)
        : m_sets(std::clamp<size_t>(std::bit_ceil(std::max<size_t>(bufferBytes / 1024, 1)), 16, maximumSets))
    {}

    // The earlier token equal to the whole identity token that `rest` starts with, if any.
    const Entry *find(std::string_view rest) const
    {
        if (m_slots.empty()) return nullptr;
        const size_t length = tokenLength(rest);
        if (!length) return nullptr;
        const std::string_view token = rest.substr(0, length);
        const size_t hash = hashOf(token);
        for (const Slot &slot : set(hash))
            if (slot.hash == hash && slot.entry.bytes.size() == length)
                return slot.entry.bytes == token ? &slot.entry : nullptr;
        return nullptr;
    }

    void add(std::string_view tokenBytes, uint32_t identity)
    {
        // Most trails have none: only those that do pay for the table.
        if (m_slots.empty()) m_slots.resize(m_sets * ways);
        const size_t hash = hashOf(tokenBytes);
        std::span<Slot> slots = set(hash);
        // One kept token per hash, so that a lookup compares bytes once; the newest first.
        auto last = std::find_if(slots.begin(), slots.end(), [&](const Slot &s) { return s.hash == hash; });
        if (last == slots.end()) --last;
        std::move_backward(slots.begin(), last, last + 1);
        slots.front() = {hash, {tokenBytes, identity}};
    }

private:
    struct Slot {
        size_t hash = 0;
        Entry entry{}; // empty bytes: unused
    };
    static constexpr size_t ways = 4;
    static constexpr size_t maximumSets = 1024;

    // The length of the identity token that `rest` starts with, as its decoding reads it: the id,
    // the signer type, the signing id and the team id each with a u16 length and a byte after it,
    // and the hash with a u16 length. 0 when it runs past the record.
    static size_t tokenLength(std::string_view rest)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(rest.data());
        constexpr size_t bytesAfter[] = {1, 1, 0};
        size_t at = 5;
        for (const size_t after : bytesAfter) {
            if (at + 2 > rest.size()) return 0;
            at += 2 + bigEndian16(p + at) + after;
        }
        return at <= rest.size() ? at : 0;
    }
    // All of a token's bytes, eight at a time in four independent lanes. Seeded with the length, so
    // the zeros that pad the last bytes make no two tokens alike.
    static size_t hashOf(std::string_view token)
    {
        constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
        const auto *p = reinterpret_cast<const uint8_t *>(token.data());
        size_t n = token.size();
        uint64_t a = n + k1 + k2, b = n + k2, c = n, d = n - k1;
        const auto round = [&](const uint8_t *bytes) {
            uint64_t words[4];
            std::memcpy(words, bytes, 32);
            a = std::rotl(a ^ words[0], 29) * k1;
            b = std::rotl(b ^ words[1], 29) * k1;
            c = std::rotl(c ^ words[2], 29) * k1;
            d = std::rotl(d ^ words[3], 29) * k1;
        };
        for (; n >= 32; p += 32, n -= 32) round(p);
        uint8_t last[32] = {};
        std::memcpy(last, p, n);
        round(last);
        uint64_t h = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18);
        h = (h ^ h >> 33) * k2;
        h = (h ^ h >> 29) * k1;
        return size_t(h ^ h >> 32);
    }
    std::span<const Slot> set(size_t hash) const
    {
        return std::span(m_slots).subspan((hash & (m_sets - 1)) * ways, ways);
    }
    std::span<Slot> set(size_t hash) { return std::span(m_slots).subspan((hash & (m_sets - 1)) * ways, ways); }

    size_t m_sets;
    // Views into the buffer being parsed, which outlives the pool.
    std::vector<Slot> m_slots;
};

// Subject and process tokens repeat byte for byte in every record of a process. A record reads a
// subject met for the first time from its own bytes, which costs no memory; one met again is kept
// once in the storage's table and shared, which later passes read from the cache rather than from
// every record's bytes. A trail of as many processes as records keeps next to nothing.
class SubjectCache {
public:
    static constexpr uint32_t notKept = UINT32_MAX;
    // The whole token, id byte included, kept here rather than pointed to: the earlier token lies
    // far back in the buffer, out of the cache.
    struct Entry {
        uint8_t bytes[57];
        uint8_t length = 0;      // 0: empty
        uint32_t kept = notKept; // in the builder's table, once met twice
    };

    // A cache for a buffer of this many bytes: smaller buffers hold fewer processes.
    explicit SubjectCache(size_t bufferBytes)
        : m_slots(std::clamp<size_t>(std::bit_ceil(std::max<size_t>(bufferBytes / 64, 1)), 64, maximumSlots))
    {}

    // The entry for the whole token of `length` bytes at `p`: the one met before, or a new one
    // in its place, with `met` saying which.
    Entry &find(const uint8_t *p, size_t length, bool &met)
    {
        Entry &entry = m_slots[slot(p, length)];
        met = entry.length == length && std::memcmp(entry.bytes, p, length) == 0;
        if (!met && length <= sizeof(Entry::bytes)) {
            std::memcpy(entry.bytes, p, length);
            entry.length = uint8_t(length);
            entry.kept = notKept;
        }
        return entry;
    }

private:
    // A part of a big trail has a few thousand processes; every part clears its own cache, and a
    // larger one cost more in fresh memory than its extra hits saved.
    static constexpr size_t maximumSlots = size_t(1) << 12;
    size_t slot(const uint8_t *p, size_t length) const
    {
        // The id and the ids up to the session tell processes apart; every token is that long.
        uint64_t words[4];
        std::memcpy(words, p, 24);
        std::memcpy(&words[3], p + 21, 8);
        const uint64_t mixed = words[0] * 0x9E3779B97F4A7C15ull ^ words[1] * 0xC2B2AE3D27D4EB4Full
                               ^ words[2] * 0x165667B19E3779F9ull ^ words[3] * 0x27D4EB2F165667C5ull ^ length;
        return size_t(mixed >> 32) & (m_slots.size() - 1);
    }
    std::vector<Entry> m_slots;
};

// What records parsed from one buffer share so that repeated tokens are decoded once.
struct TokenReuse {
    IdentityPool identities;
    SubjectCache subjects;
};
