/*
 * Exercises BSMParser, which splits a byte buffer into audit records and reports framing issues
 * with their offsets. It also collects stand-alone file tokens and decodes each record's tokens
 * into its subject, target, paths, texts, arguments, sockets and signing identity. In file mode a
 * record cut by the end of the data is an issue; in stream mode the unfinished bytes are left
 * unconsumed for the next call, along with a resynchronising flag. The tests feed the same bytes
 * whole, in chunks and through parseFile's parallel parts, and require the same records and issues
 * each way. Repeated subject and identity tokens are pooled across records, and the tests check
 * that pooling happens only for equal bytes.
 */
#include "Engine/Parser/BSMParser.h"
#include "support/TrailBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace TestBSM;

// The record's raw bytes are copied so they can be compared with the bytes a builder produced.
Bytes rawOf(const AuditRecord &record)
{
    return Bytes(record.raw().begin(), record.raw().end());
}

// Only the offset and message are kept. The parser's issue also carries an id, which would make
// cases impossible to spell out as values.
struct Issue {
    int64_t offset;
    std::string message;
    bool operator==(const Issue &) const = default;
};

// What a parse produced, in a form the cases can spell out.
struct Outcome {
    std::vector<int64_t> recordIDs;
    std::vector<Issue> issues;
    // Only the number of file tokens is kept, not their names or times.
    size_t fileTokens = 0;
    // In stream mode this can be less than the buffer's length, when the tail is kept for the next
    // call.
    int64_t consumed = 0;
    bool operator==(const Outcome &) const = default;
};

// Prints the outcome so that a failed EXPECT_EQ shows what the parse actually produced.
std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    out << "records [";
    for (auto id : o.recordIDs) out << id << ' ';
    out << "] issues [";
    for (const auto &i : o.issues) out << '(' << i.offset << ", " << i.message << ") ";
    return out << "] fileTokens " << o.fileTokens << " consumed " << o.consumed;
}

Outcome outcome(const BSMParser::TrailResult &r)
{
    Outcome o;
    for (const auto &record : r.records) o.recordIDs.push_back(record.id);
    for (const auto &issue : r.issues) o.issues.push_back({issue.offset, issue.message});
    o.fileTokens = r.fileTokens.size();
    o.consumed = r.bytesConsumed;
    return o;
}

// Returns the first length bytes, for building records or tokens cut by the end of the data.
Bytes cut(const Bytes &bytes, size_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

// A bare 18-byte header token declaring a record of the given size.
Bytes headerDeclaring(uint32_t size, uint8_t version = 11, uint8_t id = 0x14)
{
    // The fields are the id, a 4-byte size, a version, a 2-byte event type, a 2-byte modifier,
    // 4-byte seconds and 4-byte milliseconds: 1+4+1+2+2+4+4 = 18 bytes. The size is read high byte
    // first, as the hand-made tails in the resync cases show.
    ByteWriter w;
    w.u8(id).u32(size).u8(version).u16(1).u16(0).u32(1700000000).u32(0);
    return w.take();
}

const Bytes small = TrailRecordBuilder(1).path("/a").build(); // 31 bytes

TEST(BSMParser, FramingInBothModes)
{
    // s, the length of small, is used below to place offsets and consumed counts. Record ids start
    // at 100 in every case.
    const int64_t s = static_cast<int64_t>(small.size());
    // The total is 100 bytes: an 18-byte header, a 7-byte trailer and a text token whose framing
    // takes 4 bytes. That leaves 71 characters of text, which the ASSERT confirms.
    const Bytes hundred = TrailRecordBuilder(2).text(std::string(100 - 18 - 7 - 4, 'x')).build();
    ASSERT_EQ(hundred.size(), 100u);
    // This uses the header64 id with a declared size of 20, matching its 20 bytes, but its fields
    // cannot be read as that header. The record is reported as an unreadable header and skipped
    // whole, and it takes no record id, so the next small record gets 101.
    const Bytes shortHeader64 = [] {
        ByteWriter w;
        w.u8(0x74).u32(20).u8(11).u16(1).u16(0).bytes(Bytes(10, 0));
        return w.take();
    }();
    const Bytes fileToken = Token::file(1700000000, 0, "20240501.trail");
    // 16,777,216 is the largest size the main framing accepts, since 16,777,217 is refused. With
    // only 18 bytes present, file mode reports it as truncated, while stream mode waits and
    // consumes nothing.
    const Bytes hugeHeader = headerDeclaring(16777216);
    const int64_t h = static_cast<int64_t>(hugeHeader.size());

    struct Case {
        const char *name;
        Bytes bytes;
        Outcome file;
        Outcome stream;
    };
    // Each case lists record ids, issues, the file-token count and bytes consumed, for file mode
    // and then stream mode. The modes differ only when the data ends inside a record or a file
    // token: a file reports the cut record, or drops the cut token silently, and consumes it,
    // while a stream leaves it for the next call. A header id with too few bytes to hold a size is
    // left unconsumed in both modes, without an issue. A run of garbage gives one issue, however
    // long it is.
    const Case cases[] = {
        {"empty buffer", {}, {}, {}},
        {"lone zero byte",
         {0x00},
         {{}, {{0, "unexpected byte 0x00 outside a record; resynchronising"}}, 0, 1},
         {{}, {{0, "unexpected byte 0x00 outside a record; resynchronising"}}, 0, 1}},
        {"header id with three bytes left waits in both modes",
         trail({small, {0x14, 0, 0, 0}}),
         {{100}, {}, 0, s},
         {{100}, {}, 0, s}},
        {"size 17 is implausible",
         trail({headerDeclaring(17), small}),
         {{100}, {{0, "implausible record size 17; resynchronising"}}, 0, 18 + s},
         {{100}, {{0, "implausible record size 17; resynchronising"}}, 0, 18 + s}},
        {"size 16,777,217 is implausible",
         trail({headerDeclaring(16777217), small}),
         {{100}, {{0, "implausible record size 16777217; resynchronising"}}, 0, 18 + s},
         {{100}, {{0, "implausible record size 16777217; resynchronising"}}, 0, 18 + s}},
        {"size 16,777,216 passes the size check",
         hugeHeader,
         {{}, {{0, "record truncated (16777216 bytes declared, " + std::to_string(h) + " available)"}}, 0, h},
         {{}, {}, 0, 0}},
        {"record cut short",
         trail({small, cut(hundred, 40)}),
         {{100}, {{s, "record truncated (100 bytes declared, 40 available)"}}, 0, s + 40},
         {{100}, {}, 0, s}},
        {"garbage is one issue, then the next header",
         trail({{0xAA, 0xBB, 0x00}, small}),
         {{100}, {{0, "unexpected byte 0xaa outside a record; resynchronising"}}, 0, 3 + s},
         {{100}, {{0, "unexpected byte 0xaa outside a record; resynchronising"}}, 0, 3 + s}},
        {"a byte outside a record is named high digit first",
         trail({{0x0D}, small}),
         {{100}, {{0, "unexpected byte 0x0d outside a record; resynchronising"}}, 0, 1 + s},
         {{100}, {{0, "unexpected byte 0x0d outside a record; resynchronising"}}, 0, 1 + s}},
        {"unreadable header uses no id",
         trail({small, shortHeader64, small}),
         {{100, 101}, {{s, "unreadable header"}}, 0, 2 * s + 20},
         {{100, 101}, {{s, "unreadable header"}}, 0, 2 * s + 20}},
        {"file tokens between records",
         trail({fileToken, small, fileToken}),
         {{100}, {}, 2, s + 2 * int64_t(fileToken.size())},
         {{100}, {}, 2, s + 2 * int64_t(fileToken.size())}},
        {"file token cut by the end",
         trail({small, cut(fileToken, fileToken.size() - 1)}),
         {{100}, {}, 0, s + int64_t(fileToken.size()) - 1},
         {{100}, {}, 0, s}},
        {"file token cut inside its fixed part",
         trail({small, cut(fileToken, 7)}),
         {{100}, {}, 0, s + 7},
         {{100}, {}, 0, s}},
    };
    // The arguments are the bytes, the source (3), the first record id (100) and whether the
    // buffer is a stream.
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(BSMParser::parse(std::span<const uint8_t>(c.bytes), 3, 100, false)), c.file)
            << c.name << " (file mode)";
        EXPECT_EQ(outcome(BSMParser::parse(std::span<const uint8_t>(c.bytes), 3, 100, true)), c.stream)
            << c.name << " (stream mode)";
    }
}

TEST(BSMParser, ResyncAcceptsOnlyKernelLikeHeaders)
{
    // The 0xEE bytes are not taken as a header start, so resync returns 5 when it accepts the
    // candidate and the buffer's length when it does not. The 20 zero bytes after the candidate
    // put it outside the last 10 bytes, which resync never examines.
    const Bytes garbage(5, 0xEE);
    const Bytes tail(20, 0);
    struct Case {
        const char *name;
        Bytes candidate;
        bool found;
    };
    // Resync is stricter than framing. It accepts ids 0x14, 0x15, 0x74 and 0x79, versions 10 and
    // 11, version 2 with id 0x15, and size 1,048,575. It rejects size 1,048,576, size 17, version
    // 3 and id 0x13, even though framing would take a size of up to 16,777,216.
    const Case cases[] = {
        {"version 11, size 1,048,575", headerDeclaring(1048575, 11), true},
        {"version 10", headerDeclaring(100, 10), true},
        {"version 2, header_ex id", headerDeclaring(100, 2, 0x15), true},
        {"header64 id", headerDeclaring(100, 11, 0x74), true},
        {"header64_ex id", headerDeclaring(100, 11, 0x79), true},
        {"size 1,048,576", headerDeclaring(1048576, 11), false},
        {"size 17", headerDeclaring(17, 11), false},
        {"version 3", headerDeclaring(100, 3), false},
        {"not a header id", headerDeclaring(100, 11, 0x13), false},
    };
    for (const auto &c : cases) {
        const Bytes bytes = trail({garbage, c.candidate, tail});
        const int64_t expected = c.found ? int64_t(garbage.size()) : int64_t(bytes.size());
        EXPECT_EQ(BSMParser::resync(bytes, 0), expected) << c.name;
    }

    // No header can start in the last 10 bytes.
    Bytes lastTen = trail({garbage, cut(headerDeclaring(100), 10)});
    // lastTen is 15 bytes long, so the last examinable start is 15 - 11 = 4, and the candidate at
    // 5 is never looked at.
    EXPECT_EQ(BSMParser::resync(lastTen, 0), int64_t(lastTen.size()));
    Bytes lastEleven = trail({garbage, cut(headerDeclaring(100), 11)});
    // With 11 header bytes the buffer is 16 long, so the candidate at 5 = 16 - 11 is the last
    // start examined, and it is accepted.
    EXPECT_EQ(BSMParser::resync(lastEleven, 0), int64_t(garbage.size()));
    // Searching from 6 starts past the only candidate, and no later start is examinable, so resync
    // returns the end.
    EXPECT_EQ(BSMParser::resync(lastEleven, 6), int64_t(lastEleven.size()));
}

TEST(BSMParser, ResyncSkipsAHeaderThatOnlyTheMainCheckWouldTake)
{
    // Version 3 passes the main loop's checks but not resynchronisation's, so after damage the
    // record is skipped and only the next kernel-like one is taken.
    const Bytes odd = [] {
        Bytes r = TrailRecordBuilder(9).path("/odd").build();
        // Byte 5 of a header is its version, so this sets it to 3.
        r[5] = 3;
        return r;
    }();
    // The leading 0x01 forces a resynchronisation, which passes over the version-3 record. The one
    // record kept has event 1, which is small's, and the only issue is for the stray byte.
    const Bytes bytes = trail({{0x01}, odd, small});
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].event, 1);
    EXPECT_EQ(r.issues.size(), 1u);

    // Undamaged, the same record is read normally.
    const auto clean = BSMParser::parse(std::span<const uint8_t>(odd), 1, 1, false);
    ASSERT_EQ(clean.records.size(), 1u);
    EXPECT_EQ(clean.records[0].paths(), std::vector<std::string>{"/odd"});
}

TEST(BSMParser, RecordsCarryIdsSourceAndTheirOwnBytes)
{
    // The arguments are event 23, the seconds, 250 milliseconds and modifier 7. The checks below
    // read the time back as seconds plus milliseconds / 1000, giving 1700000000.25.
    const Bytes a = TrailRecordBuilder(23, 1700000000, 250, 7).path("/bin/ls").build();
    const Bytes b = TrailRecordBuilder(72, 1700000001, 1999).text("t").build();
    const Bytes between = Token::file(1, 2, "x");
    const Bytes bytesOfBoth = trail({a, between, b});
    // With a shared buffer, records can point straight into the caller's bytes.
    auto buffer = std::make_shared<const TrailBuffer>(bytesOfBoth.begin(), bytesOfBoth.end());
    const auto r = BSMParser::parse(buffer, 42, 1000, false);
    ASSERT_EQ(r.records.size(), 2u);
    const AuditRecord &first = r.records[0];
    EXPECT_EQ(first.id, 1000);
    EXPECT_EQ(first.source, 42);
    EXPECT_EQ(first.event, 23);
    EXPECT_EQ(first.modifier, 7);
    EXPECT_DOUBLE_EQ(first.time, 1700000000.25);
    EXPECT_EQ(rawOf(first), a);
    EXPECT_EQ(r.records[1].id, 1001);
    EXPECT_DOUBLE_EQ(r.records[1].time, 1700000001.999);
    EXPECT_EQ(rawOf(r.records[1]), b);

    // Windows into the caller's buffer, not copies.
    EXPECT_EQ(first.raw().data(), buffer->data());
    // b's window begins after a and the stand-alone file token; that token belongs to no record.
    EXPECT_EQ(r.records[1].raw().data(), buffer->data() + a.size() + between.size());

    // From a span the bytes are copied once, into one buffer that every record shares.
    const Bytes bytes = trail({a, b});
    // Here the bytes come from a span, so the records must point into the parser's own copy, in
    // order and back to back.
    const auto s = BSMParser::parse(std::span<const uint8_t>(bytes), 42, 1, false);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_NE(s.records[0].raw().data(), bytes.data());
    EXPECT_EQ(s.records[1].raw().data(), s.records[0].raw().data() + a.size());
}

TEST(BSMParser, StandAloneFileTokenAddsTheWholeMilliseconds)
{
    const Bytes file = Token::file(1700000000, 1500, "20240501120000.not_terminated");
    const auto outside = BSMParser::parse(std::span<const uint8_t>(file), 1, 1, false);
    ASSERT_EQ(outside.fileTokens.size(), 1u);
    // Standing alone, the file token's 1500 milliseconds add 1.5 s to the seconds.
    EXPECT_DOUBLE_EQ(outside.fileTokens[0].time, 1700000001.5);
    EXPECT_EQ(outside.fileTokens[0].name, "20240501120000.not_terminated");

    const Bytes inside = TrailRecordBuilder(1).token(file).build();
    const auto list = BSMParser::tokens(inside);
    // There are three tokens: header, file token and trailer. Inside a record the same 1500
    // decodes as 0.5 past the second, not 1.5.
    ASSERT_EQ(list.tokens.size(), 3u);
    EXPECT_DOUBLE_EQ(std::get<Payload::File>(list.tokens[1].payload).time, 1700000000.5);
}

TEST(BSMParser, StreamChunksGiveTheSameRecordsAsTheWholeFile)
{
    // Feeding the trail in pieces, keeping what each call leaves unconsumed, must decode every
    // record exactly once whatever the cut, as the live reader does.
    const Bytes bytes = trail(
        {Token::file(1700000000, 0, "start"), TrailRecordBuilder(23).execArgs({"ls", "-l"}).build(),
         TrailRecordBuilder(72).path("/etc/hosts").attr(0644, 0, 0).build(), Token::file(1700000001, 0, "next"),
         TrailRecordBuilder(32).socketInet(443, {1, 2, 3, 4}).build()});
    // This is the reference pass in file mode, with source -1 and ids starting at 10,000,000. Its
    // three records must come back identically from every chunked feed.
    const auto whole = BSMParser::parse(std::span<const uint8_t>(bytes), -1, 10000000, false);
    ASSERT_EQ(whole.records.size(), 3u);
    ASSERT_TRUE(whole.issues.empty());

    // The chunk sizes run from single bytes to 64, so cuts fall inside headers, tokens, file
    // tokens and trailers.
    for (size_t chunk : {1u, 2u, 5u, 13u, 64u}) {
        Bytes pending;
        std::vector<AuditRecord> records;
        size_t fileTokens = 0;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const size_t end = std::min(bytes.size(), at + chunk);
            pending.insert(pending.end(), bytes.begin() + long(at), bytes.begin() + long(end));
            // firstId is advanced by the number of records already taken, so ids continue as they
            // do in the whole-file pass.
            const auto r = BSMParser::parse(std::span<const uint8_t>(pending), -1, 10000000 + int64_t(records.size()),
                                            true);
            EXPECT_TRUE(r.issues.empty()) << "chunk " << chunk << " at " << at;
            fileTokens += r.fileTokens.size();
            records.insert(records.end(), r.records.begin(), r.records.end());
            // The bytes a call left unconsumed stay at the front of pending and are read again
            // with the next chunk.
            pending.erase(pending.begin(), pending.begin() + long(r.bytesConsumed));
        }
        // The trail ends on a whole record, so after the last chunk nothing may be left pending.
        EXPECT_TRUE(pending.empty()) << "chunk " << chunk;
        EXPECT_EQ(fileTokens, 2u) << "chunk " << chunk;
        ASSERT_EQ(records.size(), whole.records.size()) << "chunk " << chunk;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].id, whole.records[i].id);
            EXPECT_EQ(rawOf(records[i]), rawOf(whole.records[i]));
            EXPECT_EQ(records[i].execArgs(), whole.records[i].execArgs());
            EXPECT_EQ(records[i].paths(), whole.records[i].paths());
            EXPECT_EQ(records[i].sockets(), whole.records[i].sockets());
        }
    }
}

TEST(BSMParser, StreamKeepsARecordStartThatResyncCannotYetExamine)
{
    // Junk, then a record cut by the read within the last 10 bytes, where resynchronisation does
    // not look. A file drops those bytes; a stream must keep them for the next call.
    const Bytes record = TrailRecordBuilder(72).path("/etc/hosts").build();
    const Bytes junk(20, 0x42);
    Bytes first = junk;
    // The first 6 record bytes (id, size and version) fall in the final 10 bytes, where resync
    // does not look.
    first.insert(first.end(), record.begin(), record.begin() + 6);

    const auto file = BSMParser::parse(std::span<const uint8_t>(first), -1, 1, false);
    // File mode treats the cut start as more junk and consumes all 26 bytes.
    EXPECT_EQ(file.bytesConsumed, int64_t(first.size()));

    const auto stream = BSMParser::parse(std::span<const uint8_t>(first), -1, 1, true);
    ASSERT_EQ(stream.issues.size(), 1u);
    // Stream mode reports the junk once and stops at byte 20, keeping the 6 cut bytes.
    EXPECT_EQ(stream.bytesConsumed, int64_t(junk.size()));

    // The next call begins at the kept bytes, with the rest of the record appended, and must
    // decode it whole.
    Bytes next(first.begin() + long(stream.bytesConsumed), first.end());
    next.insert(next.end(), record.begin() + 6, record.end());
    const auto rest = BSMParser::parse(std::span<const uint8_t>(next), -1, 1, true);
    ASSERT_EQ(rest.records.size(), 1u);
    EXPECT_EQ(rest.records[0].paths(), std::vector<std::string>{"/etc/hosts"});
    EXPECT_EQ(rest.bytesConsumed, int64_t(next.size()));

    // Junk with no byte that could open a record is consumed whole, so it never piles up.
    const auto plain = BSMParser::parse(std::span<const uint8_t>(junk), -1, 1, true);
    EXPECT_EQ(plain.bytesConsumed, int64_t(junk.size()));
}

TEST(BSMParser, StreamKeepsOnlyTailBytesThatResyncCouldStillAccept)
{
    // The kept bytes are read as a record start by the next call, which no longer applies
    // resynchronisation's test; so whatever of that test the tail already shows must pass.
    const Bytes junk(20, 0x42);
    struct Case {
        const char *name;
        Bytes tail;  // the buffer's last bytes after the junk
        size_t kept; // how many of them are left for the next call
    };
    // kept is how many tail bytes stay unconsumed. A tail is kept only while every header field it
    // already shows would pass resync. The size is read high byte first, so its first byte must be
    // 0 and its second at most 0x0F for the size to stay below 1,048,576 = 0x00100000. Once
    // complete, it must also be at least 18. In the last case the start at 0 is refused for size
    // 17, and the 0x14 0x00 at offset 5 is kept.
    const Case cases[] = {
        {"a record start cut after its version", cut(headerDeclaring(100), 6), 6},
        {"a lone header id", {0x74}, 1},
        {"a header id and the first size bytes", {0x15, 0x00, 0x0F}, 3},
        {"version 7", cut(headerDeclaring(100, 7), 10), 0},
        {"size of 1,048,576 or more", {0x14, 0x00, 0x10, 0x00}, 0},
        {"first size byte not zero", {0x79, 0x01}, 0},
        {"size below 18", {0x14, 0x00, 0x00, 0x00, 0x11}, 0},
        {"a possible start behind a rejected one", {0x14, 0x00, 0x00, 0x00, 0x11, 0x14, 0x00}, 2},
    };
    for (const auto &c : cases) {
        const Bytes bytes = trail({junk, c.tail});
        const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), -1, 1, true);
        EXPECT_EQ(r.bytesConsumed, int64_t(bytes.size() - c.kept)) << c.name;
        // Each case's single issue is the 20-byte junk run, and no record is found.
        EXPECT_EQ(r.issues.size(), 1u) << c.name;
        EXPECT_TRUE(r.records.empty()) << c.name;
    }

    // A stray header id with a bad version, cut by the read, must not swallow the record that
    // the next read brings: the stream then gives what the whole file gives.
    const Bytes record = TrailRecordBuilder(72).path("/etc/hosts").build();
    // The stray start is an id, a size equal to the record's length and version 7, which resync
    // refuses. In the whole file it is skipped, and the record after it is found.
    const Bytes stray = {0x14, 0x00, 0x00, 0x00, uint8_t(record.size()), 0x07};
    const Bytes whole = trail({junk, stray, record});
    const auto file = BSMParser::parse(std::span<const uint8_t>(whole), -1, 1, false);
    ASSERT_EQ(file.records.size(), 1u);

    const Bytes firstRead = trail({junk, stray});
    const auto first = BSMParser::parse(std::span<const uint8_t>(firstRead), -1, 1, true);
    // The stray's version makes the first call consume it along with the junk. The second call
    // therefore starts at the record rather than reading the stray as a header that would cover
    // the record's bytes.
    Bytes pending(firstRead.begin() + long(first.bytesConsumed), firstRead.end());
    pending.insert(pending.end(), record.begin(), record.end());
    const auto second = BSMParser::parse(std::span<const uint8_t>(pending), -1, 1, true);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].paths(), std::vector<std::string>{"/etc/hosts"});
    EXPECT_EQ(rawOf(second.records[0]), record);
}

AuditRecord recordFrom(const Bytes &bytes)
{
    // The record gets id 5 and source 9. A refusal fails the test, and a default AuditRecord is
    // returned so the caller's checks still run.
    auto record = BSMParser::makeRecord(bytes, 5, 9);
    EXPECT_TRUE(record.has_value());
    return record.value_or(AuditRecord{});
}

Bytes socket2e(uint16_t localPort, std::initializer_list<uint8_t> local, uint16_t remotePort,
               std::initializer_list<uint8_t> remote)
{
    ByteWriter w;
    // This is a 0x2e socket token: a 2-byte field of 1, then the local port and IPv4 address, then
    // the remote port and address. The record shows the remote end, or the local end when the
    // remote one is all zero, as the endpoint case expects.
    w.u8(0x2e).u16(1).u16(localPort).bytes(local).u16(remotePort).bytes(remote);
    return w.take();
}

TEST(BSMParser, TokenEffectsOnTheRecord)
{
    Bytes loopback6(16, 0);
    loopback6[15] = 1;
    const Bytes any6(16, 0);
    Subject first, second;
    first.pid = 1;
    second.pid = 2;

    struct Case {
        const char *name;
        TrailRecordBuilder record;
        std::function<void(const AuditRecord &)> check;
    };
    // Subjects, process targets, return values, exec arguments, exit status and identities keep
    // their last token, while attributes keep their first. Paths, texts and args accumulate in
    // order.
    const Case cases[] = {
        {"last subject wins", TrailRecordBuilder(1).subject(first).subject(second),
         [](const AuditRecord &r) {
             ASSERT_TRUE(r.subject());
             EXPECT_EQ(r.subject()->pid, 2u);
             EXPECT_FALSE(r.target());
         }},
        {"process token fills the target", TrailRecordBuilder(1).process(first).process(second),
         [](const AuditRecord &r) {
             EXPECT_FALSE(r.subject());
             ASSERT_TRUE(r.target());
             EXPECT_EQ(r.target()->pid, 2u);
         }},
        {"return value is signed, last wins", TrailRecordBuilder(1).returnValue(0, 5).returnValue(13, 0xFFFFFFFF),
         [](const AuditRecord &r) {
             // The second return value, 0xFFFFFFFF, read as signed 32 bits is -1.
             EXPECT_EQ(r.returnStatus, 13);
             EXPECT_EQ(r.returnValue, -1);
         }},
        {"64-bit return value", TrailRecordBuilder(1).token(Token::returnValue64(0, 0x100000005ull)),
         [](const AuditRecord &r) { EXPECT_EQ(r.returnValue, 0x100000005ll); }},
        {"paths, texts and args all kept in order",
         TrailRecordBuilder(1).path("/a").text("one").arg(1, 420, "mode").path("/b").text("two").arg(2, 7, "fd"),
         [](const AuditRecord &r) {
             EXPECT_EQ(r.paths(), (std::vector<std::string>{"/a", "/b"}));
             EXPECT_EQ(r.texts(), (std::vector<std::string>{"one", "two"}));
             EXPECT_EQ(r.args(), (std::vector<ArgInfo>{{1, 420, "mode"}, {2, 7, "fd"}}));
         }},
        {"first attribute wins", TrailRecordBuilder(1).attr(0100644, 501, 20).attr(0100755, 0, 0),
         [](const AuditRecord &r) {
             EXPECT_EQ(r.fileMode(), 0100644u);
             EXPECT_EQ(r.fileOwner(), 501u);
         }},
        {"last exec arguments win", TrailRecordBuilder(1).execArgs({"sh"}).execArgs({"ls", "-l"}),
         [](const AuditRecord &r) {
             EXPECT_EQ(r.execArgs(), (std::vector<std::string>{"ls", "-l"}));
         }},
        {"exit status is signed, last wins", TrailRecordBuilder(1).exit(3).exit(0xFFFFFFFF),
         [](const AuditRecord &r) { EXPECT_EQ(r.exitStatus(), -1); }},
        {"last identity wins", TrailRecordBuilder(1).identity(1, "com.a", "").identity(2, "com.b", "TEAM", {0xAB}),
         [](const AuditRecord &r) {
             ASSERT_TRUE(r.identity());
             // cdhash bytes appear as lowercase hex, so {0xAB} becomes "ab".
             EXPECT_EQ(*r.identity(), (SigningIdentity{2, "com.b", "TEAM", "ab"}));
         }},
        {"every endpoint kind, in order",
         TrailRecordBuilder(1)
             .token(Token::inAddr({127, 0, 0, 1}))
             .socketInet(8080, {192, 0, 2, 1})
             .token(Token::socketInet6(80, loopback6))
             .token(Token::socketUnix("/var/run/mDNSResponder"))
             .token(socket2e(5000, {1, 2, 3, 4}, 22, {5, 6, 7, 8}))
             .token(socket2e(5000, {1, 2, 3, 4}, 0, {0, 0, 0, 0}))
             .token(Token::socketEx(30, 1, 8080, loopback6, 0, any6))
             .token(Token::socketEx(2, 1, 5000, {10, 0, 0, 1}, 443, {10, 0, 0, 2})),
         [](const AuditRecord &r) {
             // Each socket kind has its own text. An in_addr token gives a bare address and IPv6
             // is bracketed before its port. A Unix socket gives its path, and a socketEx token
             // with an all-zero remote shows its local end unbracketed, as ::1:8080.
             EXPECT_EQ(r.sockets(),
                       (std::vector<std::string>{"127.0.0.1", "192.0.2.1:8080", "[::1]:80", "/var/run/mDNSResponder",
                                                 "5.6.7.8:22", "1.2.3.4:5000", "::1:8080", "10.0.0.2:443"}));
         }},
        {"tokens without an effect still count",
         TrailRecordBuilder(1).token(Token::execEnv({"A=1"})).token(ByteWriter().u8(0x2f).u32(7).take()),
         [](const AuditRecord &r) {
             // There are four tokens: header, exec environment, a 5-byte 0x2f token and trailer.
             // Neither middle token adds a path or exec argument, and neither raises a decode
             // error.
             EXPECT_EQ(r.tokenCount, 4);
             EXPECT_TRUE(r.paths().empty());
             EXPECT_TRUE(r.execArgs().empty());
             EXPECT_FALSE(r.decodeError());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(recordFrom(c.record.build()));
    }
}

// What a record keeps of its path, text, argument and exec argument tokens is what those tokens
// decode to, whether it was read from the bytes in place or decoded: checked against the token
// list, which always decodes, for the shapes where reading in place must give way or differs.
TEST(BSMParser, TextsKeptAreWhatTheirTokensDecodeTo)
{
    // raw builds a token from literal bytes, for shapes the builder's helpers do not make.
    const auto raw = [](std::initializer_list<uint8_t> bytes) { return Bytes(bytes); };
    // These 4097 exec arguments are more than a record reads in place, as the case name says.
    std::vector<std::string> many(4097, "x");
    struct Case {
        const char *name;
        TrailRecordBuilder record;
    };
    // The hand-made tokens are as follows. A 0x23 path has length 5, covering "abc" and two NULs.
    // A 0x25 token is kept as a path. A 0x28 text claims 0x40 bytes but has one. A 0x2d argument
    // is cut after its 4-byte number. A 0x3c exec list has count 2, and its second argument runs
    // to the record's end.
    const Case cases[] = {
        {"trailing NULs are not the text's",
         std::move(TrailRecordBuilder(1).token(raw({0x23, 0x00, 0x05, 'a', 'b', 'c', 0, 0})))},
        {"an empty path and an empty text", std::move(TrailRecordBuilder(1).path("").text(""))},
        {"a path written as an extended attribute path",
         std::move(TrailRecordBuilder(1).token(raw({0x25, 0x00, 0x03, 'x', 'a', 't'})))},
        {"a text to mend between well-formed ones", std::move(TrailRecordBuilder(1).text("a").text("b\xC0").text("c"))},
        {"a text claiming more than the record holds",
         std::move(TrailRecordBuilder(1).path("/a").token(raw({0x28, 0x00, 0x40, 'x'})).withoutTrailer())},
        {"argument values at their widths",
         std::move(TrailRecordBuilder(1).arg(1, 0xFFFFFFFF, "fd").token(Token::arg64(2, 0x8000000000000001, "len")))},
        {"an argument cut short", std::move(TrailRecordBuilder(1).token(raw({0x2d, 1, 0, 0, 0})).withoutTrailer())},
        {"no exec arguments", std::move(TrailRecordBuilder(1).execArgs({}))},
        {"a later exec argument list replaces an earlier one",
         std::move(TrailRecordBuilder(1).execArgs({"sh", "-c"}).execArgs({"ls"}))},
        {"an exec argument ill-formed", std::move(TrailRecordBuilder(1).execArgs({"ls", "\xFF", "/tmp"}))},
        {"an exec argument running to the record's end",
         std::move(TrailRecordBuilder(1).token(raw({0x3c, 0, 0, 0, 2, 'a', 0, 'b', 'c'})).withoutTrailer())},
        {"more exec arguments than are read in place", std::move(TrailRecordBuilder(1).token(Token::execArgs(many)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AuditRecord record = recordFrom(c.record.build());
        const auto list = BSMParser::tokens(record.raw());
        std::vector<std::string> paths, texts, execArgs;
        std::vector<ArgInfo> args;
        for (const BSMToken &token : list.tokens) {
            if (const auto *p = std::get_if<Payload::Path>(&token.payload)) paths.push_back(p->path);
            if (const auto *t = std::get_if<Payload::Text>(&token.payload)) texts.push_back(t->text);
            if (const auto *a = std::get_if<Payload::Arg>(&token.payload)) args.push_back(a->arg);
            // Only the last exec-argument list is kept, which matches the record's rule that a
            // later list replaces an earlier one.
            if (const auto *e = std::get_if<Payload::ExecArgs>(&token.payload)) execArgs = e->args;
        }
        EXPECT_EQ(record.paths(), paths);
        EXPECT_EQ(record.texts(), texts);
        EXPECT_EQ(record.args(), args);
        EXPECT_EQ(record.execArgs(), execArgs);
        // Token counts and decode errors must agree too, so a record that stops early stops at the
        // same token as the list.
        EXPECT_EQ(record.tokenCount, list.tokens.size());
        EXPECT_EQ(record.decodeError(), list.error);
    }
}

// A text the record's bytes hold as it is is read from them, not copied; one the decoding mended
// is its mended copy, and the texts after it still read right.
TEST(BSMParser, TextsAreReadFromTheRecordsOwnBytesUnlessMended)
{
    // A lone 0xE9 is not valid UTF-8. Decoding replaces it with U+FFFD, whose UTF-8 bytes are EF
    // BF BD.
    const std::string broken = "caf\xE9", mended = "caf\xEF\xBF\xBD";
    const AuditRecord r = recordFrom(TrailRecordBuilder(1)
                                         .path("/etc/passwd")
                                         .path(broken)
                                         .text("note")
                                         .arg(1, 7, "fd")
                                         .token(Token::arg64(2, uint64_t(1) << 40, "size"))
                                         .execArgs({"ls", "-la", broken, "/tmp"})
                                         .build());
    // The check is true when the view lies wholly inside the record's raw bytes, meaning it was
    // read in place rather than copied.
    const auto inRecord = [&](std::string_view text) {
        const auto *begin = reinterpret_cast<const char *>(r.raw().data());
        return text.data() >= begin && text.data() + text.size() <= begin + r.raw().size();
    };
    struct Case {
        const char *name;
        std::string_view text;
        std::string value;
        bool own; // read from the record's bytes
    };
    // Once one exec argument is mended, the arguments after it are copies too, which is why "/tmp"
    // is expected outside the record.
    const Case cases[] = {
        {"path", r.paths()[0], "/etc/passwd", true},
        {"mended path", r.paths()[1], mended, false},
        {"text", r.texts()[0], "note", true},
        {"argument", r.args()[0].name, "fd", true},
        {"64-bit argument", r.args()[1].name, "size", true},
        {"first exec argument", r.execArgs()[0], "ls", true},
        {"second exec argument", r.execArgs()[1], "-la", true},
        {"mended exec argument", r.execArgs()[2], mended, false},
        {"exec argument after the mended one", r.execArgs()[3], "/tmp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.value);
        EXPECT_EQ(inRecord(c.text), c.own);
    }
    EXPECT_EQ(r.args()[1].value, uint64_t(1) << 40);
    // offsetOf(3) sums the lengths of the three arguments before it, 2 + 3 + 6 = 11, counting no
    // separator.
    EXPECT_EQ(r.execArgs().offsetOf(3), 2 + 3 + mended.size());
    // The path is lowercase yet the query in capitals matches. "/tmp" matches although it sits
    // after the mended argument.
    EXPECT_TRUE(r.matches(RecordQuery("PASSWD")));
    EXPECT_TRUE(r.matches(RecordQuery("/tmp")));
}

TEST(BSMParser, MakeRecordStartsFromTheHeader)
{
    // The header's 1500 milliseconds show in the record time as 0.5 past the second.
    const Bytes bytes = TrailRecordBuilder(23, 1700000000, 1500, 3).path("/bin/ls").build();
    // The two 0xFF bytes after the trailer are ignored, as the token count below shows.
    const AuditRecord r = recordFrom(trail({bytes, {0xFF, 0xFF}}));
    EXPECT_EQ(r.id, 5);
    EXPECT_EQ(r.source, 9);
    EXPECT_EQ(r.event, 23);
    EXPECT_EQ(r.modifier, 3);
    EXPECT_DOUBLE_EQ(r.time, 1700000000.5);
    EXPECT_EQ(r.tokenCount, 3); // header and trailer included; bytes after the trailer ignored
    EXPECT_FALSE(r.decodeError());
    EXPECT_EQ(r.returnStatus, 0);
    EXPECT_FALSE(r.processImage);

    struct Case {
        const char *name;
        Bytes bytes;
    };
    // makeRecord returns nothing for no bytes, for a first token that is not a header, for a
    // header shorter than 18 bytes, and for an unknown first token id.
    const Case refused[] = {
        {"no bytes", {}},
        {"first token is not a header", trail({Token::path("/x"), bytes})},
        {"header token cut short", cut(bytes, 17)},
        {"unknown first token", {0x76, 0, 0}},
    };
    for (const auto &c : refused) EXPECT_FALSE(BSMParser::makeRecord(c.bytes, 1, 1)) << c.name;
}

TEST(BSMParser, DecodingErrorKeepsTheRecordSoFar)
{
    // 0x76 is not a supported token id, so decoding stops after the header and subject, and the
    // later path is never seen.
    const Bytes bytes = TrailRecordBuilder(1).subject().token({0x76, 0, 0}).path("/never").build();
    const AuditRecord r = recordFrom(bytes);
    EXPECT_EQ(r.tokenCount, 2);
    EXPECT_TRUE(r.subject());
    EXPECT_TRUE(r.paths().empty());
    // The failure starts after the 18-byte header and the 37-byte subject. The message counts
    // every byte from there to the record's end as not decoded.
    const int64_t failedAt = 18 + 37;
    EXPECT_EQ(r.decodeError(), "malformed token: unsupported token type 0x76 ("
                                   + std::to_string(int64_t(bytes.size()) - failedAt) + " bytes not decoded)");

    // Through parse the record is kept as well, with no framing issue.
    const auto parsed = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_TRUE(parsed.records[0].decodeError());
    // A decode error belongs to the record; it is not a framing issue.
    EXPECT_TRUE(parsed.issues.empty());
}

// A record of 16 MiB holds millions of tokens, by whichever path each is read.
TEST(BSMParser, TokenCountsGoPastSixteenBits)
{
    // 70,000 is more than 65,535, so a 16-bit count would wrap. Header and trailer add 2 to each
    // record's count.
    constexpr uint32_t repeats = 70000;
    struct Case {
        const char *name;
        Bytes token;
    };
    // The four token kinds are a text, a plain decoded token, and subjects and identities, which
    // after the first are met again and looked up.
    const Case cases[] = {
        {"texts read in place", Token::text("a")},
        {"tokens decoded", Token::returnValue(0, 0)},
        {"subjects met before", Token::subject()},
        {"identities met before", Token::identity(2, "com.example.tool", "TEAM", {1, 2, 3})},
    };
    for (const Case &c : cases) {
        TrailRecordBuilder builder(1);
        for (uint32_t i = 0; i < repeats; ++i) builder.token(c.token);
        const Bytes bytes = builder.build();
        const auto parsed = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
        ASSERT_EQ(parsed.records.size(), 1u) << c.name;
        EXPECT_EQ(parsed.records[0].tokenCount, repeats + 2) << c.name;
        EXPECT_FALSE(parsed.records[0].decodeError()) << c.name;
        // makeRecord must count the same as parse.
        EXPECT_EQ(recordFrom(bytes).tokenCount, repeats + 2) << c.name;
    }
}

TEST(BSMParser, TokensListsEachTokenWithItsPlace)
{
    const Bytes path = Token::path("/etc/hosts");
    const Bytes bytes = TrailRecordBuilder(1).token(path).build();
    // The zero byte after the trailer is not listed as a token.
    const auto list = BSMParser::tokens(trail({bytes, {0x00}}));
    EXPECT_FALSE(list.error);
    ASSERT_EQ(list.tokens.size(), 3u);
    EXPECT_EQ(list.tokens[0].id, 0x14);
    EXPECT_EQ(list.tokens[0].offset, 0);
    EXPECT_EQ(list.tokens[0].length, 18);
    EXPECT_EQ(list.tokens[1].id, 0x23);
    EXPECT_EQ(list.tokens[1].offset, 18);
    EXPECT_EQ(list.tokens[1].length, int64_t(path.size()));
    EXPECT_EQ(list.tokens[2].offset, int64_t(18 + path.size()));
    EXPECT_EQ(list.tokens[2].length, 7);

    const auto none = BSMParser::tokens({});
    EXPECT_TRUE(none.tokens.empty());
    EXPECT_FALSE(none.error);

    // The trailer cut after its magic: its size read fails 3 bytes into the token.
    const size_t trailerAt = 18 + path.size();
    const auto cutShort = BSMParser::tokens(cut(bytes, trailerAt + 3));
    EXPECT_EQ(cutShort.tokens.size(), 2u);
    // The error names the 4-byte read at trailerAt + 3. The 3 bytes not decoded are the trailer's
    // start.
    EXPECT_EQ(cutShort.error,
              "truncated token: needed 4 bytes at offset " + std::to_string(trailerAt + 3) + " (3 bytes not decoded)");
}

TEST(BSMParser, EachTokenWalksWhatTokensListsAndStopsWhenAsked)
{
    const Bytes whole = TrailRecordBuilder(72).subject().path("/etc/hosts").text("x").returnValue(0).build();
    const struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"a whole record, bytes after its trailer left alone", trail({whole, {0x00, 0x00}})},
        {"cut inside its trailer", cut(whole, whole.size() - 2)},
        {"no bytes", {}},
    };
    for (const Case &c : cases) {
        const BSMParser::TokenList list = BSMParser::tokens(c.bytes);
        std::vector<std::tuple<uint8_t, int64_t, int64_t>> walked;
        // The callback returns true to go on. Each token it gets must have the id, offset and
        // length that tokens() lists, and the walk must end with the same error.
        const auto error = BSMParser::eachToken(c.bytes, [&](BSMToken &&token) {
            walked.emplace_back(token.id, token.offset, token.length);
            return true;
        });
        std::vector<std::tuple<uint8_t, int64_t, int64_t>> listed;
        for (const BSMToken &token : list.tokens) listed.emplace_back(token.id, token.offset, token.length);
        EXPECT_EQ(walked, listed) << c.name;
        EXPECT_EQ(error, list.error) << c.name;
    }

    // Stopped after two of the record's tokens: no more are decoded, and a stop is no error.
    size_t visited = 0;
    // The callback returns false once visited reaches 2, so the walk ends after two tokens and
    // reports no error.
    const auto error = BSMParser::eachToken(cut(whole, whole.size() - 2), [&](BSMToken &&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2u);
    EXPECT_FALSE(error);
}

// Counts the checkpoints a walk passes, and stops it at the one given.
class CountedStop final : public Parallel::Interruption {
public:
    explicit CountedStop(size_t stopAt) : m_stopAt(stopAt) {}
    // eachToken calls this at its checkpoints while the scope installs the object. done is added
    // to bytes, and the throw on the m_stopAt-th call ends the walk. With m_stopAt 0 the count
    // starts at 1 and never reaches it, so the walk is never stopped.
    void check(uint64_t done, uint64_t) override
    {
        bytes += done;
        if (++checks == m_stopAt) throw std::runtime_error("stopped");
    }
    size_t checks = 0;
    uint64_t bytes = 0;

private:
    size_t m_stopAt;
};

TEST(BSMParser, EachTokenCanBeStoppedEvery64KiB)
{
    // A megabyte of three-byte tokens: a checkpoint for each 64 KiB walked, not for each token.
    const Bytes record = portTokensRecord(349'524);
    {
        CountedStop counting(0);
        // The scope installs the counter for eachToken's checkpoints for as long as it lives.
        const Parallel::InterruptionScope scope(&counting);
        size_t tokens = 0;
        EXPECT_FALSE(BSMParser::eachToken(record, [&](BSMToken &&) { return ++tokens > 0; }));
        EXPECT_EQ(tokens, 349'526u);
        // Asked at token starts, each at least 64 KiB after the one before.
        EXPECT_GE(counting.checks, record.size() / (64 * 1024) - 1);
        EXPECT_LE(counting.checks, record.size() / (64 * 1024));
        EXPECT_GE(counting.bytes, record.size() - 64 * 1024) << "each counts the bytes walked since the last";
        EXPECT_LE(counting.bytes, record.size());
    }
    // Stopped at its third checkpoint: the walk ends there, with the interruption's exception.
    CountedStop stop(3);
    const Parallel::InterruptionScope scope(&stop);
    size_t tokens = 0;
    EXPECT_THROW(BSMParser::eachToken(record, [&](BSMToken &&) { return ++tokens > 0; }), std::runtime_error);
    // Three checkpoints come at most about 3 × 64 KiB into the record. At three bytes a token,
    // that allows at most 65,537 callbacks before the throw.
    EXPECT_LE(tokens, 3 * 64 * 1024 / 3 + 1);
}

TEST(BSMParser, RepeatedIdentitiesAreSharedNotConfused)
{
    // Long enough that the two differ only past any short prefix.
    const std::string id = "com.example.a-rather-long-signing-identifier";
    const Bytes hashA(20, 0xAA), hashB(20, 0xBB);
    const Bytes bytes = trail({TrailRecordBuilder(1).identity(2, id, "TEAM", hashA).build(),
                               TrailRecordBuilder(2).identity(2, id, "TEAM", hashB).build(),
                               TrailRecordBuilder(3).identity(2, id, "TEAM", hashA).build(),
                               TrailRecordBuilder(4).identity(2, id, "TEAM", hashA).withoutTrailer().build()});
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(r.records.size(), 4u);
    // A 20-byte cdhash shows as 40 lowercase hex characters.
    const std::string a(40, 'a'), b(40, 'b');
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(r.records[i].identity()) << "record " << i;
    EXPECT_EQ(*r.records[0].identity(), (SigningIdentity{2, id, "TEAM", a}));
    EXPECT_EQ(*r.records[1].identity(), (SigningIdentity{2, id, "TEAM", b}));
    EXPECT_EQ(*r.records[2].identity(), (SigningIdentity{2, id, "TEAM", a}));
    // Equal identity tokens share storage, so record 2's hash text points at record 0's.
    EXPECT_EQ(r.records[2].identity()->cdhash.data(), r.records[0].identity()->cdhash.data());
    // The last record ends right after its identity: still shared, still counted.
    EXPECT_EQ(r.records[3].identity()->cdhash.data(), r.records[0].identity()->cdhash.data());
    // The count is 2: header and identity.
    EXPECT_EQ(r.records[3].tokenCount, 2);
    EXPECT_FALSE(r.records[3].decodeError());

    // An identity cut by the end of its record is not taken from an earlier whole one.
    const Bytes whole = TrailRecordBuilder(1).identity(2, id, "TEAM", hashA).build();
    Bytes cutRecord = TrailRecordBuilder(2).identity(2, id, "TEAM", hashA).withoutTrailer().build();
    // Dropping the last byte cuts the identity token. Byte 4 is the low byte of the header's size
    // and is set to the new length, which is below 256, so the record itself is framed whole.
    cutRecord.resize(cutRecord.size() - 1);
    cutRecord[4] = uint8_t(cutRecord.size());
    const auto c = BSMParser::parse(std::span<const uint8_t>(trail({whole, cutRecord})), 1, 1, false);
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_FALSE(c.records[1].identity());
    // Only the header decodes, and the cut identity is not borrowed from the first record.
    EXPECT_EQ(c.records[1].tokenCount, 1);
    EXPECT_TRUE(c.records[1].decodeError());
}

// Tokens that share all but their last bytes, as a crafted trail makes them: each record keeps
// its own identity, and every repeat shares the one stored for its first.
TEST(BSMParser, IdentitiesAlikeButForTheirEndsAreEachShared)
{
    // A 900-byte signing id makes the tokens long, so the variants agree over most of their bytes.
    const std::string id(900, 'x');
    const Bytes hash(20, 0xAA);
    Bytes lastByte = hash, longer = hash;
    lastByte.back() = 0xAB;
    longer.push_back(0xAA);
    struct Variant {
        uint32_t signer;
        std::string team;
        Bytes cdhash;
    };
    // Each variant changes one thing: the cdhash's last byte, an extra cdhash byte, the team's
    // last letter, a longer team, an empty cdhash, or the signer.
    const Variant variants[] = {
        {2, "TEAM", hash},  {2, "TEAM", lastByte}, {2, "TEAM", longer}, {2, "TEAN", hash},
        {2, "TEAMS", hash}, {2, "TEAM", {}},       {3, "TEAM", hash},
    };
    Bytes bytes;
    for (int round = 0; round < 2; ++round) {
        for (const Variant &v : variants) {
            const Bytes record = TrailRecordBuilder(1).identity(v.signer, id, v.team, v.cdhash).returnValue(0).build();
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
    }
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    const size_t n = std::size(variants);
    ASSERT_EQ(r.records.size(), 2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        const Variant &v = variants[i % n];
        const AuditRecord &record = r.records[i];
        ASSERT_TRUE(record.identity()) << "record " << i;
        std::string hex;
        for (const uint8_t b : v.cdhash) hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
        EXPECT_EQ(*record.identity(), (SigningIdentity{v.signer, id, v.team, hex})) << "record " << i;
        // The count is 4: header, identity, return and trailer.
        EXPECT_EQ(record.tokenCount, 4) << "record " << i;
        EXPECT_FALSE(record.decodeError()) << "record " << i;
    }
    // In the second round each record's signing id points at the storage of the first-round record
    // of the same variant.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(r.records[n + i].identity()->signingID.data(), r.records[i].identity()->signingID.data())
            << "variant " << i;
}

// Two identity tokens of one length, different in their cdhash alone, on which the parser's hash
// of identity tokens meets. The hash runs four lanes over the token's 64-bit words, each lane
// taking every fourth word in turn: a change to one word of a lane is undone by a change to the
// lane's next word, worked out from the lane's state after each.
std::pair<Bytes, Bytes> identitiesWhoseHashesMeet(std::string_view signingID)
{
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    const Bytes first = Token::identity(2, signingID, "TEAM", Bytes(64, 0xAA));
    const uint64_t n = first.size();
    // Each lane starts from a seed built from the token's length and the two constants.
    const uint64_t seeds[] = {n + k1 + k2, n + k2, n, n - k1};
    // This reads 8 bytes at the offset as a native-order word. A word cut by the token's end is
    // zero-filled.
    const auto word = [](const Bytes &token, size_t at) {
        uint64_t w = 0;
        std::memcpy(&w, token.data() + at, std::min<size_t>(8, token.size() - at));
        return w;
    };
    // This is the state of the lane that owns the word at offset at, after every word of that lane
    // up to and including it. Each word is xored in, rotated left by 29 and multiplied by k1. For
    // example, offset 40 belongs to lane 1, which takes the words at 8 and 40.
    const auto laneAfter = [&](const Bytes &token, size_t at) {
        uint64_t lane = seeds[at / 8 % 4];
        for (size_t p = at % 32; p <= at; p += 32) lane = std::rotl(lane ^ word(token, p), 29) * k1;
        return lane;
    };
    // Both words lie in the cdhash, the token's last 64 bytes, whose bytes are free.
    const size_t at = (first.size() - 64 + 7) / 8 * 8;
    Bytes second = first;
    second[at] ^= 0x01;
    // The word at at + 32 is the same in both tokens before this change. undo is chosen so that
    // each lane state xored with its own next word gives the same value, after which the lanes and
    // the hash agree.
    const uint64_t undo = word(second, at + 32) ^ laneAfter(first, at) ^ laneAfter(second, at);
    std::memcpy(second.data() + at + 32, &undo, 8);
    return {first, second};
}

// The identity token of a record is taken from an earlier one only when their bytes are equal,
// not when their hashes and lengths meet.
TEST(BSMParser, IdentitiesWhoseHashesMeetAreEachKept)
{
    const auto [first, second] = identitiesWhoseHashesMeet("com.example.tool");
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);
    // Returns the hex of the token's last 64 bytes, which are its cdhash.
    const auto cdhashOf = [](const Bytes &token) {
        std::string hex;
        for (auto b = token.end() - 64; b != token.end(); ++b)
            hex += {"0123456789abcdef"[*b >> 4], "0123456789abcdef"[*b & 15]};
        return hex;
    };
    const Bytes bytes = trail({TrailRecordBuilder(1).token(first).returnValue(0).build(),
                               TrailRecordBuilder(2).token(second).returnValue(0).build(),
                               TrailRecordBuilder(3).token(first).returnValue(0).build()});
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(r.records.size(), 3u);
    const Bytes *const tokens[] = {&first, &second, &first};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.records[i].identity()) << "record " << i;
        EXPECT_EQ(r.records[i].identity()->signingID, "com.example.tool") << "record " << i;
        EXPECT_EQ(r.records[i].identity()->cdhash, cdhashOf(*tokens[i])) << "record " << i;
    }
    // The pool keeps one token per hash: the second took the first's place, so the third, equal
    // to the first, was decoded again. Were it shared, the two tokens would not meet at all.
    if (r.records[1].identityIndex() != r.records[0].identityIndex()) {
        EXPECT_NE(r.records[2].identityIndex(), r.records[0].identityIndex())
            << "the tokens' hashes no longer meet: work out a pair anew from the parser's hash";
    }
}

// The record, with `hidden` after its trailer and its header's size grown to cover them.
Bytes hiding(const Bytes &record, const Bytes &hidden)
{
    Bytes out = trail({record, hidden});
    const auto size = uint32_t(out.size());
    // Bytes 1 to 4 are rewritten with the new total length, high byte first, so the declared
    // record now covers the hidden bytes.
    for (int i = 0; i < 4; ++i) out[size_t(1 + i)] = uint8_t(size >> (24 - 8 * i));
    return out;
}

// Issues with their offsets counted from the start of all the bytes, whatever call found them.
std::vector<Issue> issuesFrom(const BSMParser::TrailResult &r, int64_t base = 0)
{
    std::vector<Issue> out;
    for (const ParseIssue &issue : r.issues) out.push_back({base + issue.offset, issue.message});
    return out;
}

// What a stream parse gives when the bytes arrive in the pieces that end at `cuts`, each call
// getting what the one before left over: the records' raw bytes and the issues.
std::pair<std::vector<Bytes>, std::vector<Issue>> streamed(const Bytes &bytes, const std::vector<size_t> &cuts)
{
    std::vector<Bytes> records;
    std::vector<Issue> issues;
    size_t consumed = 0;
    // The parser's resynchronising state from one call is passed into the next.
    bool resynchronising = false;
    for (const size_t end : cuts) {
        // Each call sees the bytes from the first unconsumed one up to the next cut.
        const auto r = BSMParser::parse(std::span<const uint8_t>(bytes.data() + consumed, end - consumed), -1, 1, true,
                                        resynchronising);
        for (const AuditRecord &record : r.records) records.push_back(rawOf(record));
        // Offsets are rebased by consumed, so they count from the start of all the bytes.
        const auto found = issuesFrom(r, int64_t(consumed));
        issues.insert(issues.end(), found.begin(), found.end());
        consumed += size_t(r.bytesConsumed);
        resynchronising = r.resynchronising;
    }
    // After the last cut nothing may be left unconsumed.
    EXPECT_EQ(consumed, bytes.size());
    return {records, issues};
}

TEST(BSMParser, BytesAfterATrailerAreReportedAndKept)
{
    Subject user;
    user.pid = 4242;
    const auto exec = [&](std::string_view path) {
        return TrailRecordBuilder(23).subject(user).path(path).execArgs({path}).returnValue(0).build();
    };
    const Bytes first = exec("/bin/ls");
    const Bytes last = exec("/usr/bin/true");
    const Bytes open = TrailRecordBuilder(72).subject(user).path("/etc/hosts").returnValue(0).build();
    // Header, subject, return and trailer: 68 bytes whose trailer ends long before the declared end.
    const Bytes shortRecord = TrailRecordBuilder(23).subject(user).returnValue(0).build();
    ASSERT_EQ(shortRecord.size(), 68u);
    Bytes evil;
    // These three exec records are placed inside the short record's declared size.
    for (int i = 0; i < 3; ++i) evil = trail({evil, exec("/tmp/evil" + std::to_string(i))});
    // cover's header declares the short record, the hidden records and 400 zero bytes, all as one
    // record.
    const Bytes cover = hiding(shortRecord, trail({evil, Bytes(400, 0)}));
    // broken has a decode error before its end and 9 hidden bytes after it. Its case expects no
    // issue, since its trailer is never reached.
    const Bytes broken = hiding(TrailRecordBuilder(72).subject(user).token({0x76, 0, 0}).path("/never").build(),
                                Bytes(9, 0));
    // Sums the given sizes into the offset where a record's trailer ends.
    const auto at = [](std::initializer_list<size_t> sizes) {
        int64_t sum = 0;
        for (const size_t size : sizes) sum += int64_t(size);
        return sum;
    };

    struct Case {
        const char *name;
        Bytes bytes;
        size_t records;
        std::vector<Issue> issues;
        size_t hidingRecord = 0; // 1 + the record that holds hidden bytes, 0 for none
        uint32_t tokens = 0;     // that record's, up to its trailer
    };
    // Each issue sits where the hiding record's trailer ends, such as first.size() + open.size(),
    // and it counts every byte from there to the declared end. Records after the hiding one must
    // still be found.
    const Case cases[] = {
        {"one byte after a trailer",
         trail({first, hiding(open, {0x00}), last}),
         3,
         {{at({first.size(), open.size()}), "1 bytes after the record's trailer"}},
         2,
         5},
        {"a whole record after a trailer",
         trail({first, hiding(open, exec("/tmp/hidden")), last}),
         3,
         {{at({first.size(), open.size()}),
           std::to_string(exec("/tmp/hidden").size()) + " bytes after the record's trailer"}},
         2,
         5},
        {"records hidden in a long declared record",
         trail({first, cover, last}),
         3,
         {{at({first.size(), 68}), std::to_string(cover.size() - 68) + " bytes after the record's trailer"}},
         2,
         4},
        {"a trailer at the declared end", trail({first, open, last}), 3, {}},
        {"a decoding error before the end", trail({first, broken, last}), 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = std::make_shared<const TrailBuffer>(c.bytes.begin(), c.bytes.end());
        const auto file = BSMParser::parse(data, 1, 1, false);
        EXPECT_EQ(issuesFrom(file), c.issues);
        ASSERT_EQ(file.records.size(), c.records);
        if (c.hidingRecord) {
            // The record is as its tokens make it, and holds every declared byte.
            const AuditRecord &record = file.records[c.hidingRecord - 1];
            EXPECT_EQ(record.tokenCount, c.tokens);
            EXPECT_FALSE(record.decodeError());
            EXPECT_EQ(record.id, int64_t(c.hidingRecord));
            EXPECT_EQ(record.subject()->pid, 4242u);
            // The hiding record's bytes run from the end of first to the start of last, hidden
            // bytes included.
            const size_t start = c.hidingRecord == 2 ? first.size() : 0;
            EXPECT_EQ(rawOf(record), Bytes(c.bytes.begin() + long(start), c.bytes.end() - long(last.size())));
            EXPECT_EQ(file.records.back().paths(), std::vector<std::string>{"/usr/bin/true"});
        }
        std::vector<Bytes> fileRaw;
        for (const AuditRecord &record : file.records) fileRaw.push_back(rawOf(record));

        // Stream mode, cut in two at every byte and fed byte by byte.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            const auto [records, issues] = streamed(c.bytes, {cut, c.bytes.size()});
            if (records == fileRaw && issues == c.issues) continue;
            ADD_FAILURE() << "cut at " << cut << ": " << records.size() << " records, " << issues.size() << " issues";
            break;
        }
        std::vector<size_t> everyByte(c.bytes.size());
        for (size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i + 1;
        const auto [records, issues] = streamed(c.bytes, everyByte);
        EXPECT_EQ(records, fileRaw);
        EXPECT_EQ(issues, c.issues);

        // Parts decoded side by side, against the one pass.
        Parallel::Pool pool(3);
        for (const int64_t partSize : {1, 64, 200}) {
            const auto parts = BSMParser::parseFile(data, 1, 1, pool, partSize);
            EXPECT_EQ(issuesFrom(parts), c.issues) << "parts of " << partSize;
            ASSERT_EQ(parts.records.size(), c.records) << "parts of " << partSize;
            for (size_t i = 0; i < c.records; ++i) EXPECT_EQ(rawOf(parts.records[i]), fileRaw[i]) << i;
        }
    }
}

TEST(BSMParser, RepeatedSubjectsAreSharedNotConfused)
{
    Subject a;
    a.pid = 4242;
    Subject b = a;
    b.address = {10, 0, 0, 9}; // differs from a only past the first 29 bytes
    const Bytes bytes = trail({TrailRecordBuilder(72).subject(a).build(), TrailRecordBuilder(72).subject(b).build(),
                               TrailRecordBuilder(15).subject(b).process(a).build(),
                               TrailRecordBuilder(72).subject(a).build()});
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(r.records.size(), 4u);
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(r.records[i].subject()) << "record " << i;
    // The subject's terminal address shows as dotted IPv4 text.
    EXPECT_EQ(r.records[0].subject()->terminalAddress.text(), "0.0.0.0");
    EXPECT_EQ(r.records[1].subject()->terminalAddress.text(), "10.0.0.9");
    EXPECT_EQ(r.records[2].subject()->terminalAddress.text(), "10.0.0.9");
    ASSERT_TRUE(r.records[2].target());
    EXPECT_EQ(r.records[2].target()->terminalAddress.text(), "0.0.0.0") << "a process token is a target, not a subject";
    EXPECT_EQ(r.records[2].target()->pid, 4242u);
    // Equal subject tokens give back the same stored subject.
    EXPECT_EQ(r.records[3].subject(), r.records[0].subject()) << "stored once";
    // The count is 3: header, subject and trailer.
    EXPECT_EQ(r.records[3].tokenCount, 3u);

    // A subject cut by the end of its record is not taken from an earlier whole one.
    Bytes cutRecord = TrailRecordBuilder(72).subject(a).withoutTrailer().build();
    cutRecord.resize(cutRecord.size() - 1);
    // Byte 4 is the size's low byte, set to the cut length so only the subject token is cut.
    cutRecord[4] = uint8_t(cutRecord.size());
    const auto c = BSMParser::parse(std::span<const uint8_t>(
                                        trail({TrailRecordBuilder(72).subject(a).build(), cutRecord})),
                                    1, 1, false);
    ASSERT_EQ(c.records.size(), 2u);
    // The cut subject is not borrowed from the earlier whole one, and the record carries a decode
    // error.
    EXPECT_FALSE(c.records[1].subject());
    EXPECT_TRUE(c.records[1].decodeError());
}

TEST(BSMParser, IssuesHaveFreshIds)
{
    // The two stray bytes give two issues, each with its own non-null id.
    const Bytes bytes = trail({{0x00}, small, {0x01}, small});
    const auto r = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_NE(r.issues[0].id, r.issues[1].id);
    EXPECT_FALSE(r.issues[0].id.isNull());
}

} // namespace
