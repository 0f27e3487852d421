/*
 * Tests BSMParser::decode on hand-built token bytes, where the first byte is the token id and the
 * reader starts at offset 1 to read the body. Token builders and ByteWriter chains produce the
 * bytes. decodeWhole decodes a token and also checks that the reader consumed exactly the token's
 * length. decodeError returns the BSMError that decode throws. as<T> checks which TokenPayload
 * alternative came back. The cases cover the header, subject/process, return/arg, text, exec list,
 * arbitrary, network, attribute, identity and trailer forms, unknown ids, and every possible
 * truncation of valid tokens.
 */
#include "Engine/Parser/BSMParser.h"
#include "support/TrailBuilder.h"

#include <gtest/gtest.h>

namespace {

using namespace TestBSM;

// Decodes one whole token (id byte included) and checks that it used every byte.
TokenPayload decodeWhole(const Bytes &token)
{
    ByteReader reader(token);
    // Offset 1 skips the id byte, which decode receives separately as token[0], so the reader sees
    // only the body.
    reader.offset = 1;
    TokenPayload payload = BSMParser::decode(token[0], reader);
    // Catches field-width mismatches that still produce plausible values: an offset short of
    // token.size() means decode left bytes unread.
    EXPECT_EQ(reader.offset, static_cast<int64_t>(token.size())) << "token 0x" << std::hex << int(token[0]);
    return payload;
}

// Returns the BSMError that decode throws for a malformed token; if decode returns normally the
// test fails and a placeholder error is returned so the caller still has something to compare.
BSMError decodeError(const Bytes &token)
{
    ByteReader reader(token);
    reader.offset = 1;
    try {
        BSMParser::decode(token[0], reader);
    } catch (const BSMError &e) {
        return e;
    }
    ADD_FAILURE() << "decode did not fail";
    return BSMError::malformed("");
}

// On a variant mismatch this records a failure and returns a default T instead of letting std::get
// throw bad_variant_access, so the later field checks fail readably.
template <typename T>
T as(const TokenPayload &p)
{
    EXPECT_TRUE(std::holds_alternative<T>(p)) << "payload case " << p.index();
    return std::holds_alternative<T>(p) ? std::get<T>(p) : T{};
}

TEST(TokenDecoder, HeaderFamilies)
{
    // header: the millisecond field keeps only its remainder.
    auto h = as<Payload::Header>(decodeWhole(Token::header(42, 23, 1700000000, 1500, 7)));
    EXPECT_EQ(h.size, 42u);
    EXPECT_EQ(h.version, 11);
    EXPECT_EQ(h.event, 23);
    EXPECT_EQ(h.modifier, 7);
    EXPECT_DOUBLE_EQ(h.time, 1700000000.5);
    EXPECT_FALSE(h.host);

    ByteWriter ex;
    // Body of the 0x15 form: size 60, version 11, event 45023, modifier 0, address type 16, then
    // 16 address bytes (15 zeros and a final 1, giving "::1"), seconds, and milliseconds 250
    // giving .25.
    ex.u8(0x15).u32(60).u8(11).u16(45023).u16(0).u32(16).bytes(Bytes(15, 0)).u8(1).u32(1700000000).u32(250);
    auto hx = as<Payload::Header>(decodeWhole(ex.data()));
    EXPECT_EQ(hx.host, "::1");
    EXPECT_DOUBLE_EQ(hx.time, 1700000000.25);

    ByteWriter h64;
    // In the 0x74 form both seconds and milliseconds are u64, so 4000000000 seconds, which is past
    // any signed 32-bit value, survives, and 999 ms gives .999.
    h64.u8(0x74).u32(26).u8(11).u16(1).u16(0).u64(4000000000ull).u64(999);
    EXPECT_DOUBLE_EQ(as<Payload::Header>(decodeWhole(h64.data())).time, 4000000000.999);

    ByteWriter h64x;
    // Address type 4 is followed by four bytes rendered as dotted IPv4; the milliseconds 1001 keep
    // only the remainder 1, so 5 seconds gives 5.001 rather than 6.001.
    h64x.u8(0x79).u32(30).u8(11).u16(1).u16(0).u32(4).bytes({192, 168, 0, 9}).u64(5).u64(1001);
    auto hx64 = as<Payload::Header>(decodeWhole(h64x.data()));
    EXPECT_EQ(hx64.host, "192.168.0.9");
    EXPECT_DOUBLE_EQ(hx64.time, 5.001);

    ByteWriter badType;
    // Address type 6 is neither 4 nor 16, and decode reports the type number in its message.
    badType.u8(0x15).u32(60).u8(11).u16(1).u16(0).u32(6).bytes(Bytes(20, 0));
    EXPECT_EQ(decodeError(badType.data()).description(), "malformed token: unknown address type 6");
}

TEST(TokenDecoder, SubjectAndProcessForms)
{
    // port64 selects a u64 terminal port over a u32 one, extended adds a u32 address-type field
    // before the address, and isProcess selects the Process payload over Subject.
    struct Case {
        uint8_t id;
        bool port64;
        bool extended;
        bool isProcess;
    };
    const Case cases[] = {
        {0x24, false, false, false}, {0x26, false, false, true}, {0x75, true, false, false}, {0x77, true, false, true},
        {0x7a, false, true, false},  {0x7b, false, true, true},  {0x7c, true, true, false},  {0x7d, true, true, true},
    };
    for (const auto &c : cases) {
        ByteWriter w;
        // Writes the seven u32 ids in the order auid, euid, egid, ruid, rgid, pid, sid, which the
        // checks below mirror field by field.
        w.u8(c.id).u32(501).u32(0).u32(20).u32(502).u32(80).u32(4321).u32(100007);
        if (c.port64) w.u64(0x1122334455667788ull);
        else w.u32(0x99AABBCC);
        // Only the extended forms carry the address type; the others are read as exactly four
        // address bytes.
        if (c.extended) w.u32(4);
        w.bytes({10, 1, 2, 3});
        const TokenPayload p = decodeWhole(w.data());
        // Process and Subject both wrap SubjectInfo, so one set of checks covers all eight ids.
        const SubjectInfo info = c.isProcess ? as<Payload::Process>(p).info : as<Payload::Subject>(p).info;
        EXPECT_EQ(info.auid, 501u);
        EXPECT_EQ(info.euid, 0u);
        EXPECT_EQ(info.egid, 20u);
        EXPECT_EQ(info.ruid, 502u);
        EXPECT_EQ(info.rgid, 80u);
        EXPECT_EQ(info.pid, 4321u);
        EXPECT_EQ(info.sid, 100007u);
        // The 32-bit port 0x99AABBCC is widened without sign extension even though its top bit is
        // set.
        EXPECT_EQ(info.terminalPort, c.port64 ? 0x1122334455667788ull : 0x99AABBCCull);
        EXPECT_EQ(info.terminalAddress.text(), "10.1.2.3");
    }
}

TEST(TokenDecoder, ReturnAndArgumentWidths)
{
    // A 32-bit return value is sign-extended; a 32-bit argument value is not.
    EXPECT_EQ(as<Payload::ReturnValue>(decodeWhole(Token::returnValue(0, 0xFFFFFFFE))).value, ~uint64_t(0) - 1);
    EXPECT_EQ(as<Payload::ReturnValue>(decodeWhole(Token::returnValue64(2, 7))).value, 7u);
    // The same bit pattern as an argument stays 4294967294.
    EXPECT_EQ(as<Payload::Arg>(decodeWhole(Token::arg(1, 0xFFFFFFFE, "x"))).arg.value, 4294967294ull);

    auto a = as<Payload::Arg>(decodeWhole(Token::arg64(3, 0x123456789ull, "mode")));
    // Compares the whole ArgInfo (number, value, name), so a 64-bit value above 32 bits must come
    // through intact.
    EXPECT_EQ(a.arg, (ArgInfo{3, 0x123456789ull, "mode"}));
}

TEST(TokenDecoder, TextFields)
{
    EXPECT_EQ(as<Payload::Path>(decodeWhole(Token::path("/bin/ls"))).path, "/bin/ls");
    Bytes path25 = Token::path("/tmp");
    // Swapping only the id byte reuses the same body under id 0x25, and both ids yield
    // Payload::Path.
    path25[0] = 0x25;
    EXPECT_EQ(as<Payload::Path>(decodeWhole(path25)).path, "/tmp");
    EXPECT_EQ(as<Payload::Text>(decodeWhole(Token::text("hello"))).text, "hello");

    ByteWriter zone;
    zone.u8(0x60).text("global");
    EXPECT_EQ(as<Payload::Zonename>(decodeWhole(zone.data())).name, "global");

    ByteWriter bad;
    // The length 3 covers 'a', 0xFF and the NUL; the invalid byte 0xFF becomes U+FFFD (EF BF BD in
    // UTF-8) and the terminating NUL is not kept.
    bad.u8(0x28).u16(3).bytes({'a', 0xFF, 0});
    EXPECT_EQ(as<Payload::Text>(decodeWhole(bad.data())).text, "a\xEF\xBF\xBD");
}

TEST(TokenDecoder, ExecArgumentLists)
{
    auto args = as<Payload::ExecArgs>(decodeWhole(Token::execArgs({"/bin/ls", "-l", ""})));
    // An empty string in the list comes back as its own empty entry rather than being dropped.
    EXPECT_EQ(args.args, (std::vector<std::string>{"/bin/ls", "-l", ""}));
    EXPECT_EQ(as<Payload::ExecEnv>(decodeWhole(Token::execEnv({"PATH=/bin"}))).env,
              std::vector<std::string>{"PATH=/bin"});

    // Fewer strings than the count: truncated, needed 1, at the end of the bytes.
    ByteWriter shortList;
    shortList.u8(0x3c).u32(3).cString("a").cString("b");
    const BSMError e = decodeError(shortList.data());
    EXPECT_EQ(e.needed(), 1);
    EXPECT_EQ(e.offset(), static_cast<int64_t>(shortList.size()));

    // The last argument may lack its NUL at the end of the record.
    ByteWriter unterminated;
    unterminated.u8(0x3c).u32(2).cString("a").raw("bc");
    EXPECT_EQ(as<Payload::ExecArgs>(decodeWhole(unterminated.data())).args, (std::vector<std::string>{"a", "bc"}));

    // A huge count with no strings fails instead of allocating.
    ByteWriter huge;
    huge.u8(0x3d).u32(0xFFFFFFFF);
    EXPECT_EQ(decodeError(huge.data()).needed(), 1);

    ByteWriter principals;
    // Ids 0xee and 0xef share the Strings payload and differ only in label: "principal" for 0xee
    // and "hash" for 0xef.
    principals.u8(0xee).u32(2).cString("alice@REALM").cString("bob");
    auto p = as<Payload::Strings>(decodeWhole(principals.data()));
    EXPECT_EQ(p.label, "principal");
    EXPECT_EQ(p.values.size(), 2u);
    ByteWriter hashes;
    hashes.u8(0xef).u32(1).cString("abcd");
    EXPECT_EQ(as<Payload::Strings>(decodeWhole(hashes.data())).label, "hash");
    ByteWriter shortHashes;
    shortHashes.u8(0xef).u32(2).cString("abcd");
    // A count of 2 with only one string fails at the end of the bytes, as the 0x3c short list
    // does.
    EXPECT_EQ(decodeError(shortHashes.data()).offset(), static_cast<int64_t>(shortHashes.size()));
}

TEST(TokenDecoder, ArbitraryDataUnitSizes)
{
    struct Case {
        uint8_t unitType;
        size_t bytes;
    };
    // Unit types 0 to 3 map to 1, 2, 4 and 8 bytes per unit, so a count of 3 reads 3, 6, 12 or 24
    // bytes; type 9 is read with one-byte units and takes 3.
    for (const Case c : {Case{0, 3}, Case{1, 6}, Case{2, 12}, Case{3, 24}, Case{9, 3}}) {
        ByteWriter w;
        // Body layout: format byte 1, unit type, unit count 3, then the data.
        w.u8(0x21).u8(1).u8(c.unitType).u8(3).bytes(Bytes(c.bytes, 0xAB));
        auto a = as<Payload::Arbitrary>(decodeWhole(w.data()));
        // unitSize holds the raw type number, not the byte width per unit.
        EXPECT_EQ(a.unitSize, c.unitType);
        EXPECT_EQ(a.count, 3);
        EXPECT_EQ(a.bytes.size(), c.bytes);
    }
}

TEST(TokenDecoder, NetworkTokens)
{
    auto in = as<Payload::InAddr>(decodeWhole(Token::inAddr({127, 0, 0, 1})));
    EXPECT_EQ(in.address, "127.0.0.1");

    ByteWriter inEx;
    // In the extended form 0x7e, a u32 address type of 16 precedes 16 bytes; all zeros render as
    // "::".
    inEx.u8(0x7e).u32(16).bytes(Bytes(16, 0));
    EXPECT_EQ(as<Payload::InAddr>(decodeWhole(inEx.data())).address, "::");

    ByteWriter ip;
    // A 20-byte IPv4 header: the high nibble of 0x45 gives version 4, byte 9 holds protocol 6, and
    // bytes 12 to 15 and 16 to 19 hold the source and destination.
    ip.u8(0x2b).bytes({0x45, 0, 0, 0, 0, 0, 0, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2});
    auto ipp = as<Payload::IP>(decodeWhole(ip.data()));
    EXPECT_EQ(ipp.version, 4);
    EXPECT_EQ(ipp.protocolNumber, 6);
    EXPECT_EQ(ipp.source, "10.0.0.1");
    EXPECT_EQ(ipp.destination, "10.0.0.2");

    ByteWriter port;
    port.u8(0x2c).u16(443);
    EXPECT_EQ(as<Payload::IPort>(decodeWhole(port.data())).port, 443);

    ByteWriter sock;
    // The 0x2e body is type 1, local port 5000, local address, remote port 22, remote address; it
    // has no domain field, so domain stays empty.
    sock.u8(0x2e).u16(1).u16(5000).bytes({1, 2, 3, 4}).u16(22).bytes({5, 6, 7, 8});
    auto s = as<Payload::Socket>(decodeWhole(sock.data()));
    EXPECT_FALSE(s.domain);
    EXPECT_EQ(s.localAddress, "1.2.3.4");
    EXPECT_EQ(s.remotePort, 22);
    EXPECT_EQ(s.remoteAddress, "5.6.7.8");

    ByteWriter sockEx;
    // The 0x7f form prepends domain 2 and adds a u16 address length of 4 after the type.
    sockEx.u8(0x7f).u16(2).u16(1).u16(4).u16(5000).bytes({1, 2, 3, 4}).u16(22).bytes({5, 6, 7, 8});
    auto sx = as<Payload::Socket>(decodeWhole(sockEx.data()));
    EXPECT_EQ(sx.domain, 2);
    EXPECT_EQ(sx.remoteAddress, "5.6.7.8");

    auto inet = as<Payload::SocketInet>(decodeWhole(Token::socketInet(8080, {192, 0, 2, 1})));
    EXPECT_EQ(inet.port, 8080);
    EXPECT_EQ(inet.address, "192.0.2.1");
    Bytes loopback(16, 0);
    // Fifteen zeros and a final 1 form the IPv6 loopback address, rendered as "::1".
    loopback[15] = 1;
    EXPECT_EQ(as<Payload::SocketInet>(decodeWhole(Token::socketInet6(80, loopback))).address, "::1");
    EXPECT_EQ(as<Payload::SocketUnix>(decodeWhole(Token::socketUnix("/var/run/x.sock"))).path, "/var/run/x.sock");
}

TEST(TokenDecoder, AttributesExitAndMisc)
{
    // A device of 0xFFFFFFFF comes back as 4294967295, without the sign extension that return
    // values get.
    auto a = as<Payload::Attr>(decodeWhole(Token::attr(0100755, 0, 80, 9, 123456789012ull, 0xFFFFFFFF)));
    EXPECT_EQ(a.mode, 0100755u);
    EXPECT_EQ(a.gid, 80u);
    EXPECT_EQ(a.node, 123456789012ull);
    EXPECT_EQ(a.device, 0xFFFFFFFFull);

    ByteWriter a64;
    // The 64-bit attribute form 0x73 has four u32 fields, then a u64 node and a u64 device.
    a64.u8(0x73).u32(1).u32(2).u32(3).u32(4).u64(5).u64(0x1122334455667788ull);
    EXPECT_EQ(as<Payload::Attr>(decodeWhole(a64.data())).device, 0x1122334455667788ull);

    auto x = as<Payload::Exit>(decodeWhole(Token::exit(0xFFFFFFFF, 3)));
    // The payload keeps the status unsigned; the signed rendering happens only when the rows are
    // built.
    EXPECT_EQ(x.status, 0xFFFFFFFFu);
    EXPECT_EQ(x.value, 3u);

    ByteWriter seq;
    seq.u8(0x2f).u32(77);
    EXPECT_EQ(as<Payload::Seq>(decodeWhole(seq.data())).value, 77u);

    ByteWriter groups;
    // A u16 count followed by one u32 per group.
    groups.u8(0x3b).u16(2).u32(20).u32(80);
    EXPECT_EQ(as<Payload::NewGroups>(decodeWhole(groups.data())).groups, (std::vector<uint32_t>{20, 80}));

    ByteWriter opaque;
    opaque.u8(0x29).u16(3).bytes({1, 2, 3});
    EXPECT_EQ(as<Payload::Opaque>(decodeWhole(opaque.data())).bytes, (Bytes{1, 2, 3}));

    ByteWriter ipc;
    ipc.u8(0x22).u8(2).u32(99);
    EXPECT_EQ(as<Payload::Ipc>(decodeWhole(ipc.data())).id, 99u);

    ByteWriter perm;
    // Seven u32 fields; the checks pin the fourth as creatorGID and the seventh as key.
    perm.u8(0x32).u32(1).u32(2).u32(3).u32(4).u32(0644).u32(6).u32(7);
    auto pp = as<Payload::IpcPerm>(decodeWhole(perm.data()));
    EXPECT_EQ(pp.creatorGID, 4u);
    EXPECT_EQ(pp.key, 7u);

    ByteWriter priv;
    // The 0x38 form has two texts, the set and then the privilege, and no success byte, so success
    // is empty.
    priv.u8(0x38).text("effective").text("PRIV_ALL");
    auto pr = as<Payload::Privilege>(decodeWhole(priv.data()));
    EXPECT_EQ(pr.set, "effective");
    EXPECT_FALSE(pr.success);
    ByteWriter use;
    // The 0x39 form has a success byte and one text, so set is empty and success is true.
    use.u8(0x39).u8(1).text("PRIV_SYS");
    auto pu = as<Payload::Privilege>(decodeWhole(use.data()));
    EXPECT_FALSE(pu.set);
    EXPECT_EQ(pu.success, true);

    ByteWriter file;
    // The file token applies the same millisecond rule as the header: 1500 ms keeps 500, giving
    // .5.
    file.u8(0x11).u32(1700000000).u32(1500).text("trail");
    auto f = as<Payload::File>(decodeWhole(file.data()));
    EXPECT_DOUBLE_EQ(f.time, 1700000000.5);
    EXPECT_EQ(f.name, "trail");
}

TEST(TokenDecoder, IdentityToken)
{
    Bytes cdhash(20);
    // Fills the cdhash with the bytes 0xA0 to 0xB3 so that its hex prefix is predictable.
    for (size_t i = 0; i < cdhash.size(); ++i) cdhash[i] = uint8_t(0xA0 + i);
    auto i = as<Payload::Identity>(decodeWhole(Token::identity(2, "com.example.tool", "ABCDE12345", cdhash))).identity;
    EXPECT_EQ(i.signerType, 2u);
    EXPECT_EQ(i.signingID, "com.example.tool");
    EXPECT_EQ(i.teamID, "ABCDE12345");
    // Twenty raw bytes become forty lowercase hex characters.
    EXPECT_EQ(i.cdhash.size(), 40u);
    EXPECT_EQ(i.cdhash.substr(0, 6), "a0a1a2");
    EXPECT_EQ(as<Payload::Identity>(decodeWhole(Token::identity(0, "", "", {}))).identity.cdhash, "");
}

TEST(TokenDecoder, TrailerMagicAndUnknownIds)
{
    EXPECT_EQ(as<Payload::Trailer>(decodeWhole(Token::trailer(99))).size, 99u);

    // A bad magic fails before the size is read, even when the size bytes are missing.
    EXPECT_EQ(decodeError(Bytes{0x13, 0xB1, 0x06}).description(), "malformed token: bad trailer magic 0xb106");

    // Id 0x76 sits between the supported ids 0x75 and 0x77 but is refused; 0x3a has no body and
    // still reports unsupported rather than truncation, so the id is checked before any read.
    EXPECT_EQ(decodeError(Bytes{0x76, 0, 0}).description(), "malformed token: unsupported token type 0x76");
    EXPECT_EQ(decodeError(Bytes{0x3a}).description(), "malformed token: unsupported token type 0x3a");
}

TEST(TokenDecoder, EveryKnownIdSurvivesEveryTruncation)
{
    // Cutting a valid token anywhere must give BSMError, never a read past the bytes.
    std::vector<Bytes> tokens = {
        Token::header(18, 1, 2),
        Token::path("/p"),
        Token::subject(),
        Token::process(),
        Token::returnValue(0, 1),
        Token::execArgs({"a", "b"}),
        Token::attr(1, 2, 3),
        Token::exit(1, 2),
        Token::socketInet(1, {1, 2, 3, 4}),
        Token::identity(1, "id", "team", {1, 2}),
        Token::trailer(18),
        Token::arg(1, 2, "n"),
    };
    // Tries every proper prefix, from the id byte alone up to one byte short of the full token.
    for (const Bytes &token : tokens) {
        for (size_t cut = 1; cut < token.size(); ++cut) {
            // Copying the prefix makes the reader's end fall at the cut, so any read past it must
            // be detected.
            Bytes part(token.begin(), token.begin() + static_cast<long>(cut));
            ByteReader reader(part);
            reader.offset = 1;
            try {
                // For exec lists, a cut inside the last string can still decode, because that
                // string may lack its NUL, as the unterminated case showed.
                BSMParser::decode(part[0], reader);
            } catch (const BSMError &) {
                continue;
            }
            // Only lists that end at the limit may decode from a prefix.
            EXPECT_TRUE(part[0] == 0x3c) << "token 0x" << std::hex << int(part[0]) << " cut at " << std::dec << cut;
        }
    }
}

} // namespace
