/*
 * Implements the ByteReader reads that copy or decode runs of bytes, and the address formatters
 * they use. Each read calls require before it moves offset, so a throw leaves the cursor where it
 * was; cString never throws and clamps at limit instead.
 */
#include "Engine/BSM/ByteReader.h"

#include "Engine/BSM/UTF8.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

std::vector<uint8_t> ByteReader::bytes(int64_t n)
{
    require(n);
    const uint8_t *p = at();
    offset += n;
    return std::vector<uint8_t>(p, p + n);
}

void ByteReader::skip(int64_t n)
{
    require(n);
    offset += n;
}

std::string ByteReader::string(int64_t n)
{
    require(n);
    const uint8_t *p = at();
    // Trailing NULs are dropped from the text, but all n bytes are still consumed: for example,
    // "ab\0\0" with n 4 gives "ab" and moves offset by 4.
    int64_t length = n;
    while (length > 0 && p[length - 1] == 0) --length;
    offset += n;
    return UTF8::decodeLossy(p, static_cast<size_t>(length));
}

std::string ByteReader::cString()
{
    const uint8_t *p = at();
    const int64_t available = limit - offset;
    const void *nul = available > 0 ? std::memchr(p, 0, static_cast<size_t>(available)) : nullptr;
    // Without a NUL, the text runs to limit.
    const int64_t length = nul ? static_cast<const uint8_t *>(nul) - p : available;
    std::string text = UTF8::decodeLossy(p, static_cast<size_t>(length));
    // The +1 consumes the NUL, and min keeps offset at limit when none was found: with offset 10,
    // limit 13 and no NUL, length is 3 and offset becomes 13, not 14.
    offset = std::min(limit, offset + length + 1);
    return text;
}

std::string ByteReader::address(uint32_t type)
{
    const std::span<const uint8_t> raw = addressBytes(type);
    return type == 4 ? formatIPv4(raw) : formatIPv6(raw);
}

std::span<const uint8_t> ByteReader::addressBytes(uint32_t type)
{
    // The type is the byte count, 4 or 16, and it is checked before require, so an unknown type is
    // reported as malformed, not truncated.
    if (type != 4 && type != 16) throw BSMError::malformed("unknown address type " + std::to_string(type));
    require(type);
    // The span points into buffer, so it is valid only while the caller's bytes are.
    const std::span<const uint8_t> raw(at(), type);
    offset += type;
    return raw;
}

std::string formatIPv4(std::span<const uint8_t> bytes)
{
    // Every subject carries an address: built in place, so four-byte texts fit the string inline.
    std::string text;
    // Holds one octet with its leading dot: at most a dot and three digits.
    char part[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        char *out = part;
        if (i) *out++ = '.';
        const unsigned b = bytes[i];
        if (b >= 100) *out++ = char('0' + b / 100);
        if (b >= 10) *out++ = char('0' + b / 10 % 10);
        *out++ = char('0' + b % 10);
        text.append(part, static_cast<size_t>(out - part));
    }
    return text;
}

std::string formatIPv6(std::span<const uint8_t> bytes)
{
    in6_addr address{};
    // Short input is zero-padded to 16 bytes, and longer input is cut at 16.
    std::memcpy(&address, bytes.data(), std::min<size_t>(bytes.size(), 16));
    char text[46];
    // If inet_ntop fails, the bytes are shown as hex instead.
    if (inet_ntop(AF_INET6, &address, text, sizeof text)) return text;
    return hexString(bytes);
}

std::string hexString(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Writes two lowercase digits per byte, high nibble first, so 0x0A gives "0a".
    std::string text(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return text;
}
