// Subjects are read from a record's own bytes when asked for. What they read must be what the
// token decoder makes of the same bytes, and the terminal address must show as the same text
// wherever it is shown: the token rows, the exports and the findings' origins.

#include "Engine/Analysis/Detections.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Export/EventExporter.h"
#include "Engine/Parser/BSMParser.h"

#include "support/TrailBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using TestBSM::Bytes;
using TestBSM::ByteWriter;

// A subject or process token of any of the eight kinds: a 64-bit port for the wide ones, and for
// the extended ones the address type given (which may be one the format does not know).
Bytes subjectToken(uint8_t id, uint64_t port, uint32_t type, const Bytes &address)
{
    const bool wide = id == 0x75 || id == 0x77 || id == 0x7c || id == 0x7d;
    const bool extended = id >= 0x7a;
    ByteWriter w;
    w.u8(id).u32(501).u32(0).u32(20).u32(502).u32(80).u32(4321).u32(100007);
    if (wide) w.u64(port);
    else w.u32(uint32_t(port));
    if (extended) w.u32(type);
    w.bytes(address);
    return w.take();
}

// The last subject and process payloads the decoder makes of a record's tokens.
std::pair<std::optional<SubjectInfo>, std::optional<SubjectInfo>> decoded(const AuditRecord &record)
{
    std::optional<SubjectInfo> subject, target;
    for (const BSMToken &token : BSMParser::tokens(record.raw()).tokens) {
        if (const auto *s = std::get_if<Payload::Subject>(&token.payload)) subject = s->info;
        if (const auto *p = std::get_if<Payload::Process>(&token.payload)) target = p->info;
    }
    return {subject, target};
}

TEST(SubjectToken, ReadInPlaceIsWhatTheDecoderMakes)
{
    const Bytes ipv4{203, 0, 113, 7};
    const Bytes ipv6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd};
    struct Case {
        const char *name;
        uint8_t id;
        uint32_t type;
        Bytes address;
        bool cut; // the record ends two bytes into the address
    };
    const Case cases[] = {
        {"subject32", 0x24, 0, ipv4, false},
        {"process32", 0x26, 0, ipv4, false},
        {"subject64", 0x75, 0, ipv4, false},
        {"process64", 0x77, 0, ipv4, false},
        {"subject32_ex, IPv4", 0x7a, 4, ipv4, false},
        {"process32_ex, IPv6", 0x7b, 16, ipv6, false},
        {"subject64_ex, IPv6", 0x7c, 16, ipv6, false},
        {"process64_ex, IPv4", 0x7d, 4, ipv4, false},
        {"an address type the format does not know", 0x7a, 6, Bytes(6, 1), false},
        {"a plain subject cut short", 0x24, 0, ipv4, true},
        {"an IPv6 subject cut short", 0x7c, 16, ipv6, true},
    };
    for (const Case &c : cases) {
        Bytes token = subjectToken(c.id, 0x1122334455667788ull, c.type, c.address);
        TestBSM::TrailRecordBuilder builder(72, 1714564800);
        builder.path("/etc/hosts");
        if (c.cut) {
            token.resize(token.size() - c.address.size() + 2);
            builder.token(token).withoutTrailer();
        } else {
            builder.token(token).returnValue(0, 0);
        }
        const Bytes bytes = builder.build();
        const auto result = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
        ASSERT_EQ(result.records.size(), 1u) << c.name;
        const AuditRecord &record = result.records[0];
        const auto [subject, target] = decoded(record);
        EXPECT_EQ(record.subject(), subject) << c.name;
        EXPECT_EQ(record.target(), target) << c.name;
        const bool readable = c.type != 6 && !c.cut;
        EXPECT_EQ(record.subject() || record.target(), readable) << c.name;
        EXPECT_EQ(record.decodeError().has_value(), !readable) << c.name;
        EXPECT_EQ(record.tokenCount, readable ? 5u : 2u) << c.name;
        if (readable) {
            const SubjectInfo read = record.subject() ? *record.subject() : *record.target();
            EXPECT_EQ(read.pid, 4321u) << c.name;
            EXPECT_EQ(read.terminalPort,
                      c.id == 0x75 || c.id == 0x77 || c.id >= 0x7c ? 0x1122334455667788ull : 0x55667788ull)
                << c.name;
        }
    }
}

// One OpenSSH login whose subject_ex names the terminal machine as given.
Bytes login(uint32_t type, const Bytes &address)
{
    return TestBSM::TrailRecordBuilder(32800, 1714564800)
        .token(subjectToken(0x7a, 22, type, address))
        .text("successful login alice")
        .returnValue(0, 0)
        .build();
}

std::string exported(const std::vector<AuditRecord> &records, Exporter::Format format)
{
    std::ostringstream out;
    Exporter::writeEvents(out, Exporter::RecordList::of(records), format);
    return out.str();
}

// The texts are what they have always been: the exports and the alert history are read by others.
TEST(SubjectToken, TerminalAddressShowsAsTheSameTextEverywhere)
{
    struct Case {
        const char *name;
        uint32_t type;
        Bytes address;
        const char *text;
    };
    const Case cases[] = {
        {"IPv4", 4, {10, 1, 2, 3}, "10.1.2.3"},
        {"IPv4 with no digit to spare", 4, {255, 255, 255, 255}, "255.255.255.255"},
        {"IPv6 with a run of zeros", 16, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {"IPv6 with no zeros", 16, {0xfe, 0x80, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7}, "fe80:1:2:3:4:5:6:7"},
        {"IPv4 mapped into IPv6", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
        {"IPv4 compatible IPv6", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1}, "::192.0.2.1"},
        {"IPv6 loopback", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
    };
    UserResolver &users = UserResolver::shared();
    for (const Case &c : cases) {
        const Bytes bytes = login(c.type, c.address);
        const auto result = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
        ASSERT_EQ(result.records.size(), 1u) << c.name;
        const AuditRecord &record = result.records[0];
        const std::string text = c.text;

        const auto tokens = BSMParser::tokens(record.raw()).tokens;
        ASSERT_GE(tokens.size(), 2u) << c.name;
        const auto rows = tokens[1].fields(users);
        EXPECT_EQ(rows.back(), std::pair(std::string("terminal"), "port 22 \u00B7 " + text)) << c.name;

        const std::string csv = exported(result.records, Exporter::Format::csv);
        EXPECT_NE(csv.find("," + text + ","), std::string::npos) << c.name << "\n" << csv;
        const auto json = nlohmann::json::parse(exported(result.records, Exporter::Format::json));
        EXPECT_EQ(json.at(0).at("terminal"), text) << c.name;

        const std::vector<Finding> findings = Detections::run(result.records);
        ASSERT_EQ(findings.size(), 1u) << c.name;
        EXPECT_EQ(std::string(findings[0].summary.str()).substr(std::string(findings[0].summary.str()).rfind(' ') + 1),
                  text)
            << c.name;
    }
}

// An unspecified machine is no origin: the login names its session instead.
TEST(SubjectToken, AnUnspecifiedTerminalIsNoOrigin)
{
    for (const auto &[type, address] : {std::pair<uint32_t, Bytes>{4, Bytes(4, 0)}, {16, Bytes(16, 0)}}) {
        const Bytes bytes = login(type, address);
        const auto result = BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
        ASSERT_EQ(result.records.size(), 1u);
        const std::vector<Finding> findings = Detections::run(result.records);
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_TRUE(std::string(findings[0].summary.str()).ends_with("from session 100007"))
            << std::string(findings[0].summary.str());
        const auto json = nlohmann::json::parse(exported(result.records, Exporter::Format::json));
        EXPECT_EQ(json.at(0).at("terminal"), type == 4 ? "0.0.0.0" : "::");
    }
}

} // namespace
