/*
 * Defines the decoded form of one BSM token. Each of the 29 payload structs holds one kind of
 * token body, TokenPayload carries whichever one a token decoded to, and BSMToken pairs it with
 * the token's id, place and length. There are 47 accepted ids but only 29 payload kinds, so ids
 * share kinds, and only the id tells those layouts apart. name() and fields() turn a token into
 * display text. tokenNames gives each accepted id its display name, and two ids may share one, as
 * both path ids do.
 */
#pragma once

#include "Engine/BSM/TokenID.h"
#include "Engine/Record/AuditRecord.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// BSMToken::fields only takes a reference to it, so a declaration is enough here.
class UserResolver;

// The decoded bodies of the 29 kinds of token, in the order the format's table lists them.
namespace Payload {
struct Header {
    uint8_t version = 0;
    uint16_t event = 0;
    uint16_t modifier = 0;
    double time = 0;
    // The record's declared length, id byte included. Framing reads the same u32 right after the
    // id byte and accepts only 18 to 16777216.
    uint32_t size = 0;
    std::optional<std::string> host;
};
struct Trailer {
    // A writer repeats the record's size here, and framing's whole-record test requires it to
    // equal the header's size.
    uint32_t size = 0;
};
struct Subject {
    SubjectInfo info;
};
struct Process {
    SubjectInfo info;
};
struct ReturnValue {
    uint8_t status = 0;
    // Wide enough for return64. The record stores it cast to int64_t, so 0xFFFFFFFFFFFFFFFF
    // becomes -1.
    uint64_t value = 0;
};
struct Path {
    // When this equals the token's own bytes from offset 3, less any trailing NULs, the record
    // keeps a view of those bytes instead of a copy.
    std::string path;
};
struct Text {
    std::string text;
};
struct Arg {
    ArgInfo arg;
};
struct Attr {
    // The record takes mode and uid only from its first attribute token; later ones leave the file
    // fields as they are.
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t fsid = 0;
    uint64_t node = 0;
    uint64_t device = 0;
};
struct ExecArgs {
    // Lists of up to 4096 well-formed arguments are read in place. A longer list goes through the
    // decoder, which replaces any arguments set earlier in the record.
    std::vector<std::string> args;
};
struct ExecEnv {
    std::vector<std::string> env;
};
struct Exit {
    uint32_t status = 0;
    uint32_t value = 0;
};
struct InAddr {
    std::string address;
};
struct IPort {
    uint16_t port = 0;
};
struct IP {
    uint8_t version = 0;
    uint8_t protocolNumber = 0;
    std::string source;
    std::string destination;
};
struct SocketInet {
    uint16_t family = 0;
    // An address containing ':' is bracketed in the record, so "::1" with port 80 becomes
    // "[::1]:80".
    uint16_t port = 0;
    std::string address;
};
struct SocketUnix {
    uint16_t family = 0;
    std::string path;
};
struct Socket {
    std::optional<uint16_t> domain;
    uint16_t type = 0;
    uint16_t localPort = 0;
    std::string localAddress;
    uint16_t remotePort = 0;
    std::string remoteAddress;
};
struct Seq {
    uint32_t value = 0;
};
struct NewGroups {
    std::vector<uint32_t> groups;
};
struct Identity {
    SigningIdentity identity;
};
struct File {
    // Decoded inside a record. File tokens between records become FileToken in framing, which adds
    // the whole millisecond field as thousandths of a second.
    double time = 0;
    std::string name;
};
struct Opaque {
    std::vector<uint8_t> bytes;
};
struct Zonename {
    std::string name;
};
struct Ipc {
    uint8_t type = 0;
    uint32_t id = 0;
};
struct IpcPerm {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t creatorUID = 0;
    uint32_t creatorGID = 0;
    uint32_t mode = 0;
    uint32_t seq = 0;
    uint32_t key = 0;
};
struct Arbitrary {
    uint8_t format = 0;
    uint8_t unitSize = 0; // the unit type byte as read, not the size
    uint8_t count = 0;
    std::vector<uint8_t> bytes;
};
struct Privilege {
    std::optional<std::string> set;
    std::string name;
    std::optional<bool> success;
};
struct Strings {
    std::string label;
    std::vector<std::string> values;
};
} // namespace Payload

using TokenPayload = std::variant<
    Payload::Header, Payload::Trailer, Payload::Subject, Payload::Process, Payload::ReturnValue, Payload::Path,
    Payload::Text, Payload::Arg, Payload::Attr, Payload::ExecArgs, Payload::ExecEnv, Payload::Exit, Payload::InAddr,
    Payload::IPort, Payload::IP, Payload::SocketInet, Payload::SocketUnix, Payload::Socket, Payload::Seq,
    Payload::NewGroups, Payload::Identity, Payload::File, Payload::Opaque, Payload::Zonename, Payload::Ipc,
    Payload::IpcPerm, Payload::Arbitrary, Payload::Privilege, Payload::Strings>;

// In the token loop, offset + length is where the next token's id byte lies when the walk goes on.
struct BSMToken {
    uint8_t id = 0;
    int64_t offset = 0; // of the id byte, within the decoded bytes
    int64_t length = 0; // id byte included
    TokenPayload payload;

    // Display name of the id, or "token 0xNN".
    std::string name() const;
    // Ordered (label, value) rows describing the payload.
    std::vector<std::pair<std::string, std::string>> fields(UserResolver &users) const;
};

struct TokenName {
    uint8_t id;
    std::string_view name;
};

// The display name of every id the decoder accepts, and only those.
inline constexpr std::array<TokenName, 47> tokenNames = {{
    {TokenID::file, "file"},
    {TokenID::trailer, "trailer"},
    {TokenID::header32, "header"},
    {TokenID::header32Ex, "header_ex"},
    {TokenID::data, "data"},
    {TokenID::ipc, "IPC"},
    {TokenID::path, "path"},
    {TokenID::subject32, "subject"},
    {TokenID::xatPath, "path"},
    {TokenID::process32, "process"},
    {TokenID::return32, "return"},
    {TokenID::text, "text"},
    {TokenID::opaque, "opaque"},
    {TokenID::inAddr, "ip addr"},
    {TokenID::ip, "ip"},
    {TokenID::iport, "ip port"},
    {TokenID::arg32, "argument"},
    {TokenID::socket, "socket"},
    {TokenID::seq, "sequence"},
    {TokenID::ipcPerm, "IPC perm"},
    {TokenID::priv, "priv"},
    {TokenID::upriv, "use of privilege"},
    {TokenID::newGroups, "group"},
    {TokenID::execArgs, "exec arg"},
    {TokenID::execEnv, "exec env"},
    {TokenID::attr32, "attribute"},
    {TokenID::exit, "exit"},
    {TokenID::zonename, "zone"},
    {TokenID::arg64, "argument64"},
    {TokenID::return64, "return64"},
    {TokenID::attr64, "attribute64"},
    {TokenID::header64, "header64"},
    {TokenID::subject64, "subject64"},
    {TokenID::process64, "process64"},
    {TokenID::header64Ex, "header64_ex"},
    {TokenID::subject32Ex, "subject_ex"},
    {TokenID::process32Ex, "process_ex"},
    {TokenID::subject64Ex, "subject64_ex"},
    {TokenID::process64Ex, "process64_ex"},
    {TokenID::inAddrEx, "ip addr ex"},
    {TokenID::socketEx, "socket_ex"},
    {TokenID::sockInet32, "socket-inet"},
    {TokenID::sockInet128, "socket-inet6"},
    {TokenID::sockUnix, "socket-unix"},
    {TokenID::identity, "identity"},
    {TokenID::krb5Principal, "krb5 principal"},
    {TokenID::certHash, "cert hash"},
}};
// An array of 47 with fewer initialisers leaves empty names in the unfilled slots, so growing the
// size without adding an entry fails the build.
static_assert(std::ranges::none_of(tokenNames, [](const TokenName &t) { return t.name.empty(); }),
              "a token name is missing");
