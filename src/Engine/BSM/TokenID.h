/*
 * Holds the one-byte tags for each token kind the decoder handles, the tags that begin a record,
 * and a test for them. A reader takes the byte at a token's start and compares it with these
 * constants to choose how to parse the rest. It uses isHeader to tell where a record starts.
 */
#pragma once

#include <array>
#include <cstdint>

// The token ids the decoder knows, named after the format's AUT_ constants; every other file
// names them through these. Below the records, which read their subjects in place.
namespace TokenID {
// Each id fits one byte, the width of a token's tag.
inline constexpr uint8_t file = 0x11;
inline constexpr uint8_t trailer = 0x13;
inline constexpr uint8_t header32 = 0x14;
inline constexpr uint8_t header32Ex = 0x15;
inline constexpr uint8_t data = 0x21;
inline constexpr uint8_t ipc = 0x22;
inline constexpr uint8_t path = 0x23;
// Subjects have four ids (subject32, subject64, subject32Ex and subject64Ex), so a test for a
// subject must accept each of them, and the same goes for processes.
inline constexpr uint8_t subject32 = 0x24;
inline constexpr uint8_t xatPath = 0x25;
inline constexpr uint8_t process32 = 0x26;
inline constexpr uint8_t return32 = 0x27;
inline constexpr uint8_t text = 0x28;
inline constexpr uint8_t opaque = 0x29;
inline constexpr uint8_t inAddr = 0x2a;
inline constexpr uint8_t ip = 0x2b;
inline constexpr uint8_t iport = 0x2c;
inline constexpr uint8_t arg32 = 0x2d;
inline constexpr uint8_t socket = 0x2e;
inline constexpr uint8_t seq = 0x2f;
inline constexpr uint8_t ipcPerm = 0x32;
inline constexpr uint8_t priv = 0x38;
inline constexpr uint8_t upriv = 0x39;
inline constexpr uint8_t newGroups = 0x3b;
inline constexpr uint8_t execArgs = 0x3c;
inline constexpr uint8_t execEnv = 0x3d;
inline constexpr uint8_t attr32 = 0x3e;
inline constexpr uint8_t exit = 0x52;
inline constexpr uint8_t zonename = 0x60;
inline constexpr uint8_t arg64 = 0x71;
inline constexpr uint8_t return64 = 0x72;
inline constexpr uint8_t attr64 = 0x73;
inline constexpr uint8_t header64 = 0x74;
inline constexpr uint8_t subject64 = 0x75;
inline constexpr uint8_t process64 = 0x77;
inline constexpr uint8_t header64Ex = 0x79;
inline constexpr uint8_t subject32Ex = 0x7a;
inline constexpr uint8_t process32Ex = 0x7b;
inline constexpr uint8_t subject64Ex = 0x7c;
inline constexpr uint8_t process64Ex = 0x7d;
inline constexpr uint8_t inAddrEx = 0x7e;
inline constexpr uint8_t socketEx = 0x7f;
inline constexpr uint8_t sockInet32 = 0x80;
inline constexpr uint8_t sockInet128 = 0x81;
inline constexpr uint8_t sockUnix = 0x82;
inline constexpr uint8_t identity = 0xed;
inline constexpr uint8_t krb5Principal = 0xee;
inline constexpr uint8_t certHash = 0xef;

// The ids that open a record.
inline constexpr std::array<uint8_t, 4> headers = {header32, header32Ex, header64, header64Ex};
// Compares against each of the four entries of headers, so adding a header id means widening both
// the array's size and this test.
constexpr bool isHeader(uint8_t id)
{
    return id == headers[0] || id == headers[1] || id == headers[2] || id == headers[3];
}
} // namespace TokenID
