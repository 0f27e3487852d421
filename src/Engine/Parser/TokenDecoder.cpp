/*
 * Decodes the payload of one audit token from a ByteReader, chosen by the token's id byte.
 * `decode` switches on the id and reads each field in the token's layout, which moves the reader's
 * offset past everything it reads. The header, attribute and subject variants share `header`,
 * `attr` and `subject`, with Width and Form choosing field sizes and whether a length-typed
 * address is present. Ids it does not handle, and a trailer whose magic does not match, throw
 * `BSMError::malformed`. The string lists in argument, environment, principal and hash tokens go
 * through `cStrings`, which calls `Parallel::checkpoint` so that a pass can stop inside a very
 * long list.
 */
#include "Engine/Parser/BSMParser.h"
#include "Engine/Support/Parallel.h"

#include <algorithm>
#include <cstdio>

namespace {

using BSMParser::Form;
using BSMParser::Width;

// Only the millisecond remainder is added to the seconds. For example, seconds 100 and
// milliseconds 1250 give 100.25, because 1250 % 1000 is 250.
double timeFrom(uint64_t seconds, uint64_t milliseconds)
{
    // Only the remainder of the millisecond field counts inside a record.
    return static_cast<double>(seconds) + static_cast<double>(milliseconds % 1000) / 1000.0;
}

// A u16 byte count comes first, then that many bytes read as the string. Path, text, argument
// names, privileges, zone names and the identity strings all use this layout.
std::string text(ByteReader &reader)
{
    const uint16_t n = reader.u16();
    return reader.string(n);
}

// The offset is noted before `skip` moves the reader forward, and the four address bytes are then
// taken from the buffer at that offset. This way, the reader's own advance and the formatting read
// the same bytes.
std::string ipv4(ByteReader &reader)
{
    const int64_t at = reader.offset;
    reader.skip(4);
    return formatIPv4(reader.buffer.subspan(static_cast<size_t>(at), 4));
}

// ExecArgs and ExecEnv pass `upFront`, while principal and hash lists pass `no`.
enum class Reserve : bool { no, upFront };

// Reads count NUL-terminated strings; a list shorter than its count is truncated at the limit.
std::vector<std::string> cStrings(ByteReader &reader, uint32_t count, Reserve reserve)
{
    std::vector<std::string> strings;
    // The reservation is capped at 4096, so a huge claimed count does not allocate before any
    // string is read. A count of 1,000,000 reserves 4096 slots, and the vector grows from there
    // only as strings actually arrive.
    if (reserve == Reserve::upFront) strings.reserve(std::min<uint32_t>(count, 4096));
    for (uint32_t i = 0; i < count; ++i) {
        // Every NUL-terminated string takes at least one byte. If the reader is at its limit while
        // strings remain, the token is cut short, and the error names the offset where that
        // happened.
        if (reader.offset >= reader.limit) throw BSMError::truncated(1, reader.offset);
        // One token can hold millions of strings: a load stops inside it when it must, before the
        // list doubles.
        if (strings.size() == strings.capacity() && strings.size() >= 0xFFFF)
            Parallel::checkpoint(0, 2 * strings.capacity() * sizeof(std::string));
        else if ((i & 0xFFFF) == 0xFFFF) Parallel::checkpoint();
        // Both checks run before `push_back`, so a stop lands before the vector reallocates. When
        // the list is full at 65535 or more entries, the checkpoint is told the bytes a doubling
        // would need, 2 × capacity × sizeof(std::string). Otherwise it runs on every 65536th
        // string, where i is 65535, 131071 and so on.
        strings.push_back(reader.cString());
    }
    return strings;
}

// The fields are read in this order: size, version, event, modifier, then in extended form a host
// address, then seconds and milliseconds. The last two are 64-bit for `bits64` and 32-bit
// otherwise.
Payload::Header header(ByteReader &reader, Width width, Form form)
{
    Payload::Header h;
    h.size = reader.u32();
    h.version = reader.u8();
    h.event = reader.u16();
    h.modifier = reader.u16();
    if (form == Form::extended) {
        const uint32_t type = reader.u32();
        // The address length depends on the u32 type word just read, and `reader.address`
        // interprets it.
        h.host = reader.address(type);
    }
    if (width == Width::bits64) {
        const uint64_t seconds = reader.u64();
        const uint64_t milliseconds = reader.u64();
        h.time = timeFrom(seconds, milliseconds);
    } else {
        const uint32_t seconds = reader.u32();
        const uint32_t milliseconds = reader.u32();
        h.time = timeFrom(seconds, milliseconds);
    }
    return h;
}

// Only the device field changes width. The other fields are fixed at u32, and the node at u64.
Payload::Attr attr(ByteReader &reader, Width device)
{
    Payload::Attr a;
    a.mode = reader.u32();
    a.uid = reader.u32();
    a.gid = reader.u32();
    a.fsid = reader.u32();
    a.node = reader.u64();
    a.device = device == Width::bits64 ? reader.u64() : reader.u32();
    return a;
}

// The text goes into a 64-byte buffer, so `snprintf` truncates anything longer.
std::string formatted(const char *format, unsigned value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

namespace BSMParser {

// Seven u32 ids come first, then a terminal port of the given width, then the terminal address.
// Plain form always takes 4 address bytes, while extended form first reads a u32 that gives the
// byte count.
SubjectInfo subject(ByteReader &reader, Width port, Form form)
{
    SubjectInfo info;
    info.auid = reader.u32();
    info.euid = reader.u32();
    info.egid = reader.u32();
    info.ruid = reader.u32();
    info.rgid = reader.u32();
    info.pid = reader.u32();
    info.sid = reader.u32();
    info.terminalPort = port == Width::bits64 ? reader.u64() : reader.u32();
    const std::span<const uint8_t> address = reader.addressBytes(form == Form::extended ? reader.u32() : 4);
    // A 16-byte address becomes IPv6. Any other length is taken as IPv4 from its first four bytes.
    info.terminalAddress = address.size() == 16 ? TerminalAddress::ofIPv6(address.first<16>())
                                                : TerminalAddress::ofIPv4(address.first<4>());
    return info;
}

// The 32- and 64-bit and extended variants of header, subject, process, argument, return and
// attribute tokens all map to the same payload types. Later code therefore sees one shape per
// kind, whatever width the trail used.
TokenPayload decode(uint8_t id, ByteReader &reader)
{
    switch (id) {
    case TokenID::file: {
        const uint32_t seconds = reader.u32();
        const uint32_t milliseconds = reader.u32();
        Payload::File file;
        file.time = timeFrom(seconds, milliseconds);
        file.name = text(reader);
        return file;
    }
    case TokenID::trailer: {
        const uint16_t magic = reader.u16();
        // A magic that does not match stops the decode with the value shown in hex.
        if (magic != 0xB105) throw BSMError::malformed(formatted("bad trailer magic 0x%04x", magic));
        return Payload::Trailer{reader.u32()};
    }
    case TokenID::header32: return header(reader, Width::bits32, Form::plain);
    case TokenID::header32Ex: return header(reader, Width::bits32, Form::extended);
    case TokenID::header64: return header(reader, Width::bits64, Form::plain);
    case TokenID::header64Ex: return header(reader, Width::bits64, Form::extended);
    case TokenID::data: {
        Payload::Arbitrary a;
        a.format = reader.u8();
        a.unitSize = reader.u8();
        a.count = reader.u8();
        // The unit-size code picks the bytes per item: 1 gives 2, 2 gives 4, 3 gives 8, and any
        // other code gives 1. For example, unit size 2 with count 10 reads 40 bytes.
        const int64_t unit = a.unitSize == 1 ? 2 : a.unitSize == 2 ? 4 : a.unitSize == 3 ? 8 : 1;
        a.bytes = reader.bytes(unit * a.count);
        return a;
    }
    case TokenID::ipc: {
        Payload::Ipc ipc;
        ipc.type = reader.u8();
        ipc.id = reader.u32();
        return ipc;
    }
    case TokenID::path:
    case TokenID::xatPath: return Payload::Path{text(reader)};
    case TokenID::subject32: return Payload::Subject{subject(reader, Width::bits32, Form::plain)};
    case TokenID::process32: return Payload::Process{subject(reader, Width::bits32, Form::plain)};
    case TokenID::return32: {
        Payload::ReturnValue r;
        r.status = reader.u8();
        // The 32-bit value is sign-extended through int32 and int64 before it is stored in 64
        // bits. So 0xFFFFFFFF is stored as all ones and prints as -1, just as a 64-bit return of
        // -1 would.
        r.value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(reader.u32())));
        return r;
    }
    case TokenID::text: return Payload::Text{text(reader)};
    case TokenID::opaque: {
        const uint16_t n = reader.u16();
        return Payload::Opaque{reader.bytes(n)};
    }
    case TokenID::inAddr: return Payload::InAddr{ipv4(reader)};
    case TokenID::ip: {
        const int64_t at = reader.offset;
        // This reads a fixed 20-byte IP header. The version is the high nibble of byte 0 (0x45
        // gives 4), the protocol number is byte 9, and the source and destination addresses start
        // at bytes 12 and 16.
        reader.skip(20);
        const auto ip = reader.buffer.subspan(static_cast<size_t>(at), 20);
        Payload::IP p;
        p.version = ip[0] >> 4;
        p.protocolNumber = ip[9];
        p.source = formatIPv4(ip.subspan(12, 4));
        p.destination = formatIPv4(ip.subspan(16, 4));
        return p;
    }
    case TokenID::iport: return Payload::IPort{reader.u16()};
    case TokenID::arg32: {
        Payload::Arg a;
        a.arg.number = reader.u8();
        a.arg.value = reader.u32();
        a.arg.name = text(reader);
        return a;
    }
    case TokenID::socket: {
        Payload::Socket s;
        s.type = reader.u16();
        s.localPort = reader.u16();
        s.localAddress = ipv4(reader);
        s.remotePort = reader.u16();
        s.remoteAddress = ipv4(reader);
        return s;
    }
    case TokenID::seq: return Payload::Seq{reader.u32()};
    case TokenID::ipcPerm: {
        Payload::IpcPerm p;
        p.uid = reader.u32();
        p.gid = reader.u32();
        p.creatorUID = reader.u32();
        p.creatorGID = reader.u32();
        p.mode = reader.u32();
        p.seq = reader.u32();
        p.key = reader.u32();
        return p;
    }
    case TokenID::priv: {
        Payload::Privilege p;
        p.set = text(reader);
        p.name = text(reader);
        return p;
    }
    case TokenID::upriv: {
        Payload::Privilege p;
        p.success = reader.u8() != 0;
        p.name = text(reader);
        return p;
    }
    case TokenID::newGroups: {
        const uint16_t count = reader.u16();
        Payload::NewGroups g;
        // A u16 count is followed by that many u32 group ids.
        for (uint16_t i = 0; i < count; ++i) g.groups.push_back(reader.u32());
        return g;
    }
    case TokenID::execArgs: {
        const uint32_t count = reader.u32();
        return Payload::ExecArgs{cStrings(reader, count, Reserve::upFront)};
    }
    case TokenID::execEnv: {
        const uint32_t count = reader.u32();
        return Payload::ExecEnv{cStrings(reader, count, Reserve::upFront)};
    }
    case TokenID::attr32: return attr(reader, Width::bits32);
    case TokenID::exit: {
        Payload::Exit e;
        e.status = reader.u32();
        e.value = reader.u32();
        return e;
    }
    case TokenID::zonename: return Payload::Zonename{text(reader)};
    case TokenID::arg64: {
        Payload::Arg a;
        a.arg.number = reader.u8();
        a.arg.value = reader.u64();
        a.arg.name = text(reader);
        return a;
    }
    case TokenID::return64: {
        Payload::ReturnValue r;
        r.status = reader.u8();
        r.value = reader.u64();
        return r;
    }
    case TokenID::attr64: return attr(reader, Width::bits64);
    case TokenID::subject64: return Payload::Subject{subject(reader, Width::bits64, Form::plain)};
    case TokenID::process64: return Payload::Process{subject(reader, Width::bits64, Form::plain)};
    case TokenID::subject32Ex: return Payload::Subject{subject(reader, Width::bits32, Form::extended)};
    case TokenID::process32Ex: return Payload::Process{subject(reader, Width::bits32, Form::extended)};
    case TokenID::subject64Ex: return Payload::Subject{subject(reader, Width::bits64, Form::extended)};
    case TokenID::process64Ex: return Payload::Process{subject(reader, Width::bits64, Form::extended)};
    case TokenID::inAddrEx: {
        const uint32_t type = reader.u32();
        return Payload::InAddr{reader.address(type)};
    }
    case TokenID::socketEx: {
        Payload::Socket s;
        s.domain = reader.u16();
        s.type = reader.u16();
        // One address type word governs both the local and the remote address. `domain` is set
        // only here, so the plain socket token leaves it empty.
        const uint16_t type = reader.u16();
        s.localPort = reader.u16();
        s.localAddress = reader.address(type);
        s.remotePort = reader.u16();
        s.remoteAddress = reader.address(type);
        return s;
    }
    case TokenID::sockInet32: {
        Payload::SocketInet s;
        s.family = reader.u16();
        s.port = reader.u16();
        s.address = ipv4(reader);
        return s;
    }
    case TokenID::sockInet128: {
        Payload::SocketInet s;
        s.family = reader.u16();
        s.port = reader.u16();
        const int64_t at = reader.offset;
        reader.skip(16);
        s.address = formatIPv6(reader.buffer.subspan(static_cast<size_t>(at), 16));
        return s;
    }
    case TokenID::sockUnix: {
        Payload::SocketUnix s;
        s.family = reader.u16();
        s.path = reader.cString();
        return s;
    }
    case TokenID::identity: {
        Payload::Identity i;
        i.identity.signerType = reader.u32();
        i.identity.signingID = text(reader);
        // A single byte follows each of the signing id and the team id, and it is skipped. The
        // cdhash length has no byte after it. `IdentityPool::tokenLength` measures the token with
        // the same steps, so the two must change together.
        reader.skip(1);
        i.identity.teamID = text(reader);
        reader.skip(1);
        const uint16_t n = reader.u16();
        const int64_t at = reader.offset;
        reader.skip(n);
        // The cdhash bytes are kept as a hex string rather than raw.
        i.identity.cdhash = hexString(reader.buffer.subspan(static_cast<size_t>(at), n));
        return i;
    }
    case TokenID::krb5Principal: {
        const uint32_t count = reader.u32();
        return Payload::Strings{"principal", cStrings(reader, count, Reserve::no)};
    }
    case TokenID::certHash: {
        const uint32_t count = reader.u32();
        return Payload::Strings{"hash", cStrings(reader, count, Reserve::no)};
    }
    // Any id not listed here cannot be decoded, and the token is reported with its id in hex.
    default: throw BSMError::malformed(formatted("unsupported token type 0x%02x", id));
    }
}

} // namespace BSMParser
