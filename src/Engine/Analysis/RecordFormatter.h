#pragma once

#include "Engine/Record/AuditRecord.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class UserResolver;

// The two copyable texts of a record. Both re-decode nothing but what they are given and keep no
// state, so they may run on any thread.
namespace RecordFormatter {

// A record of 16 MiB gives about 110 M characters of text and 77 M of hex dump: each is cut
// after this many bytes, and a last line says how much of the record was left out,
// "… 16,421,376 of 16,777,216 bytes left out".
inline constexpr size_t textLimit = size_t(4) << 20;

// One line per token decoded again from record.raw ("name, label=value, ..."), then "! error"
// when decoding stopped early; lines joined by "\n", no trailing line feed. Control characters
// in a value are written as escapes ("\n", "\t", "\x1b"), so each token keeps to its line.
// Past `limit` bytes the text is cut, midway through a line if need be, decoding stops, and the
// line of what was left out follows: the bytes from the first token not shown whole.
std::string text(const AuditRecord &record, UserResolver &users, size_t limit = textLimit);
std::string text(const AuditRecord &record);

// Offset, hex and ASCII columns, width bytes per line, every line ended by "\n"; "" for no bytes.
// Only whole lines that keep it within `limit` bytes, then the line of the bytes left out.
std::string hex(std::span<const uint8_t> bytes, int width = 16, size_t limit = textLimit);
// One line of that dump, without its line feed, so a viewer makes only the lines it shows.
void appendHexLine(std::string &out, std::span<const uint8_t> bytes, size_t line, int width = 16);
size_t hexLineCount(size_t bytes, int width = 16);

} // namespace RecordFormatter
