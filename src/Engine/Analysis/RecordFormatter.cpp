/*
 * Turns one audit record into two copyable texts, each capped at a byte limit. The first is one
 * line per token, decoded again from the record's raw bytes through BSMParser::eachToken. The
 * second is an offset, hex and ASCII dump built from appendHexLine and hexLineCount, which a
 * viewer can also call for single lines. When either text is cut, leftOut writes its last line,
 * counting the bytes not shown with thousands grouped. The functions keep no state between calls.
 */
#include "Engine/Analysis/RecordFormatter.h"

#include "Engine/Parser/BSMParser.h"
#include "Engine/BSM/UserResolver.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace RecordFormatter {

namespace {

// A value on one line: control characters, line breaks above all, are written as escapes, so an
// argument or a path cannot start a line that reads like another token.
std::string oneLine(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// 16777216 as "16,777,216".
std::string grouped(size_t number)
{
    std::string digits = std::to_string(number);
    // Commas go in from the right, one every three digits: "16777216" gets one before index 5,
    // giving "16777,216", then one before index 2, giving "16,777,216".
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string leftOut(size_t left, size_t total)
{
    return "\u2026 " + grouped(left) + " of " + grouped(total) + " bytes left out";
}

// Where to cut a text at most `at` bytes long without splitting a UTF-8 sequence.
size_t cutPoint(std::string_view text, size_t at)
{
    if (at >= text.size()) return text.size();
    // Steps back over at most three UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead
    // byte. For "é" (C3 A9) with at = 1, it steps back to 0.
    for (size_t back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
    return at;
}

} // namespace

std::string text(const AuditRecord &record, UserResolver &users, size_t limit)
{
    std::string result;
    bool first = true;
    auto addLine = [&result, &first](std::string_view line) {
        if (!first) result += '\n';
        result += line;
        first = false;
    };
    const std::span<const uint8_t> raw = record.raw();
    size_t shown = 0; // bytes of the tokens shown whole
    bool cut = false;
    std::optional<std::string> error;
    try {
        error = BSMParser::eachToken(raw, [&](BSMToken &&token) {
            std::string line = token.name();
            for (const auto &[label, value] : token.fields(users)) line += ", " + oneLine(label) + "=" + oneLine(value);
            // This is the room left under the limit, counting the line feed addLine puts before
            // every line but the first. The min keeps the subtraction from wrapping once the
            // result has reached the limit.
            const size_t room = limit - std::min(limit, result.size() + (first ? 0 : 1));
            if (line.size() > room) {
                // A cut point of zero adds no partial line at all.
                if (const size_t part = cutPoint(line, room)) addLine(std::string_view(line).substr(0, part));
                cut = true;
                // Returning false stops the decoding, and because cut is set, the left-out line is
                // written instead of any error line.
                return false;
            }
            addLine(line);
            // This is the end offset of the last token shown whole. A token cut midway therefore
            // counts wholly among the bytes left out.
            shown = size_t(token.offset + token.length);
            return true;
        });
    } catch (const std::exception &e) {
        // The text is shown and copied, never fails: a decoder that throws ends it like an error.
        error = e.what();
    }
    if (cut) addLine(leftOut(raw.size() - shown, raw.size()));
    else if (error) addLine("! " + oneLine(*error));
    return result;
}

std::string text(const AuditRecord &record)
{
    return text(record, UserResolver::shared());
}

void appendHexLine(std::string &out, std::span<const uint8_t> bytes, size_t line, int width)
{
    // No caller passes less than 1; one byte per line still ends rather than looping forever.
    const size_t perLine = width < 1 ? 1 : size_t(width);
    // Two hex digits per byte plus the spaces between them: 16 bytes give a column 47 characters
    // wide.
    const size_t hexWidth = perLine * 3 - 1;
    const size_t start = line * perLine;
    if (start >= bytes.size()) return;
    const size_t end = std::min(bytes.size(), start + perLine);
    char cell[24];
    std::snprintf(cell, sizeof cell, "%04zx  ", start);
    out += cell;
    const size_t hexStart = out.size();
    for (size_t i = start; i < end; ++i) {
        std::snprintf(cell, sizeof cell, i == start ? "%02x" : " %02x", unsigned(bytes[i]));
        out += cell;
    }
    // Pads a short last line so its ASCII column lines up. Five bytes take 14 characters, so 33
    // spaces follow.
    out.append(hexWidth - (out.size() - hexStart), ' ');
    out += "  ";
    for (size_t i = start; i < end; ++i) out += bytes[i] >= 0x20 && bytes[i] <= 0x7e ? char(bytes[i]) : '.';
}

size_t hexLineCount(size_t bytes, int width)
{
    const size_t perLine = width < 1 ? 1 : size_t(width);
    // Rounds up: 33 bytes at 16 per line make 3 lines, and 0 bytes make none.
    return (bytes + perLine - 1) / perLine;
}

std::string hex(std::span<const uint8_t> bytes, int width, size_t limit)
{
    std::string result;
    const size_t perLine = width < 1 ? 1 : size_t(width);
    for (size_t line = 0, lines = hexLineCount(bytes.size(), width); line < lines; ++line) {
        const size_t before = result.size();
        appendHexLine(result, bytes, line, width);
        result += '\n';
        if (result.size() > limit) {
            // The line that went past the limit is dropped whole, and the count left out starts at
            // that line's first byte.
            result.resize(before);
            const size_t from = line * perLine;
            result += leftOut(bytes.size() - from, bytes.size()) + '\n';
            break;
        }
    }
    return result;
}

} // namespace RecordFormatter
