/*
 * Checks the two renderings of a record's raw bytes: a hex dump with offset, hex and character
 * columns on each line, and a text of one "name, field=value" line per token decoded from the
 * bytes. Each test builds records from byte vectors, mostly made by the trail builder and wrapped
 * by the helpers below, and compares whole outputs or single lines. Both renderings take an
 * optional character limit. Past it they keep only what fits, never half a character, and end with
 * a line that counts the record's bytes left out; the leftOut helper rebuilds that line.
 */
#include "Engine/Analysis/RecordFormatter.h"

#include "Engine/BSM/UTF8.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/RecordBuilder.h"
#include "support/TrailBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace TestBSM;
// The trail builder, not the engine's class of the same name.
using TestBSM::TrailRecordBuilder;

// Wraps the raw bytes in a RecordContent whose other fields stay default, so only the bytes can
// shape the output.
RecordContent contentOf(Bytes bytes)
{
    RecordContent record;
    record.raw = std::move(bytes);
    return record;
}

// Goes through RecordContent::record() to give the AuditRecord that the formatters take.
AuditRecord recordOf(Bytes bytes)
{
    return contentOf(std::move(bytes)).record();
}

// Copies each char as one byte, with no terminator.
std::vector<uint8_t> bytesOf(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(RecordFormatterHex, DumpsOffsetHexAndAsciiColumns)
{
    // The worked example's second line holds 2 of 16 bytes, so its 47-character hex column is "0a
    // 41" (5 characters) plus 42 blanks. The 17-byte case's lone "20" needs 45.
    const std::string blanks42(42, ' ');
    const std::string blanks45(45, ' ');
    std::vector<uint8_t> worked = bytesOf("Hello, trail");
    // NUL, DEL, 0x80, 0xff and a line feed all print as '.' in the character column; 'A' stays
    // itself.
    worked.insert(worked.end(), {0x00, 0x7f, 0x80, 0xff, 0x0a, 'A'});
    std::vector<uint8_t> sixteen = bytesOf("0123456789abcdef");
    std::vector<uint8_t> seventeen = sixteen;
    seventeen.push_back(' ');
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int width;
        std::string expected;
    };
    const Case cases[] = {
        {"no bytes give no text at all", {}, 16, ""},
        {"the 18-byte worked example", worked, 16,
         "0000  48 65 6c 6c 6f 2c 20 74 72 61 69 6c 00 7f 80 ff  Hello, trail....\n"
         "0010  0a 41"
             + blanks42 + "  .A\n"},
        {"16 bytes fill one line without padding", sixteen, 16,
         "0000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"},
        {"17 bytes: the 17th alone on a padded line, 0x20 as a blank", seventeen, 16,
         "0000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
         "0010  20"
             + blanks45 + "   \n"},
        {"another width pads to width*3-1", {0x41, 0x42, 0x43}, 4, "0000  41 42 43     ABC\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordFormatter::hex(c.bytes, c.width), c.expected);
    }
    // With width 16 a full line is 4 offset digits, 2 blanks, 16*3-1 = 47 hex characters, 2 blanks
    // and 16 characters, so 71 before its line feed.
    const std::string example = RecordFormatter::hex(worked, 16);
    EXPECT_EQ(example.find('\n'), 71u) << "the first line is 71 characters before its line feed";
    // The second line is 6 + 47 + 2 + 2 = 57 characters. Every line, the last included, ends in a
    // line feed.
    EXPECT_EQ(example.size(), 71u + 1 + 57u + 1);
}

TEST(RecordFormatterHex, OffsetsGrowPastFourDigits)
{
    // 65556 bytes make 4097 full lines and a last one of 4 bytes.
    const std::vector<uint8_t> bytes(65536 + 20, 0x41);
    const std::string dump = RecordFormatter::hex(bytes, 16);
    // Characters per line while the offset has four digits.
    const size_t line = 6 + 47 + 2 + 16 + 1;
    EXPECT_EQ(dump.substr(0, 6), "0000  ");
    EXPECT_EQ(dump.substr(4095 * line, 6), "fff0  ");
    EXPECT_EQ(dump.substr(4096 * line, 7), "10000  ") << "offsets from 65536 take five digits";
    EXPECT_EQ(dump.substr(4097 * line + 1, 7), "10010  ");
    EXPECT_EQ(dump.back(), '\n');
}

TEST(RecordFormatterHex, WidthBelowOneStillEnds)
{
    // A width of 0 still prints one byte per line, with a hex column 2 characters wide.
    EXPECT_EQ(RecordFormatter::hex(bytesOf("ab"), 0), "0000  61  a\n0001  62  b\n");
}

TEST(RecordFormatterText, OneLinePerTokenFromTheRawBytes)
{
    UserResolver users;
    users.seed(501, "orvik");
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<std::string> expectedLines; // "*" skips a line whose text comes from another layer
    };
    // Each non-empty case's first line is the header. A line feed, carriage return, tab or ESC in
    // a value is written as \n, \r, \t or \x1b, so the forged "trailer" text stays inside the exec
    // arg's line.
    const Case cases[] = {
        {"path and text lines as the worked examples",
         TrailRecordBuilder(72).path("/tmp/x").text("hello").build(),
         {"*", "path, path=/tmp/x", "text, text=hello", "trailer, record bytes=44"}},
        {"values copied verbatim, separators and all",
         TrailRecordBuilder(72).text("a, b=c").build(),
         {"*", "text, text=a, b=c", "trailer, record bytes=35"}},
        {"a line break in a value cannot start a line of its own",
         TrailRecordBuilder(23).execArgs({"sh", "-c", "x\ntrailer, record bytes=1\r\t\x1b"}).build(),
         {"*", "exec arg, argc=3, argv=sh -c x\\ntrailer, record bytes=1\\r\\t\\x1b", "trailer, record bytes=65"}},
        {"no tokens and no error: the empty text", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RecordFormatter::text(recordOf(c.bytes), users);
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits on line feeds. An empty text yields no lines at all, which is why the empty case
        // expects zero lines and not one empty line.
        while (!text.empty()) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // Asserting here stops a wrong count before expectedLines is indexed past its end.
        ASSERT_EQ(lines.size(), c.expectedLines.size()) << text;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (c.expectedLines[i] != "*") {
                EXPECT_EQ(lines[i], c.expectedLines[i]);
            }
        }
        if (!text.empty()) {
            // The last line has no line feed of its own.
            EXPECT_NE(text.back(), '\n');
        }
    }
}

TEST(RecordFormatterText, ReadsTheBytesNotTheStoredFields)
{
    RecordContent record = contentOf(TrailRecordBuilder(72).path("/etc/hosts").build());
    // These fields now disagree with the bytes, so only the bytes can give the path line checked
    // below.
    record.paths = {"/somewhere/else"};
    record.tokenCount = 9;
    const std::string text = RecordFormatter::text(record.record());
    EXPECT_NE(text.find("path, path=/etc/hosts"), std::string::npos) << text;
    EXPECT_EQ(text.find("/somewhere/else"), std::string::npos);
    EXPECT_EQ(text.substr(0, 8), "header, ") << "every line starts with the token's name";
}

TEST(RecordFormatterText, DecodingErrorsEndTheText)
{
    // Cut inside the text token: the path decoded before it is still listed.
    Bytes cut = TrailRecordBuilder(72).path("/tmp/x").text("hello").withoutTrailer().build();
    cut.resize(cut.size() - 3);
    const std::string partial = RecordFormatter::text(recordOf(cut));
    // The error is always the last line, marked "! " and followed by its message.
    const size_t errorLine = partial.rfind('\n');
    ASSERT_NE(errorLine, std::string::npos);
    EXPECT_EQ(partial.substr(errorLine + 1, 2), "! ") << partial;
    EXPECT_GT(partial.size(), errorLine + 3) << "the error has its text";
    EXPECT_NE(partial.find("path, path=/tmp/x\n! "), std::string::npos) << partial;

    // The first token already fails: the single error line.
    const std::string only = RecordFormatter::text(recordOf({0x14, 0x00, 0x00}));
    // The three bytes fail at their first token, so the text is the error line alone, with no line
    // feed.
    EXPECT_EQ(only.substr(0, 2), "! ") << only;
    EXPECT_EQ(only.find('\n'), std::string::npos) << only;
}

// 16777216 as "16,777,216", as the cut line writes its figures.
std::string grouped(size_t number)
{
    // Inserts a comma before every third digit counted from the right: 1234 becomes "1,234", while
    // 999 stays as it is.
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string leftOut(size_t left, size_t total)
{
    // Rebuilds the closing line of a cut: an ellipsis, then the bytes left out and the record's
    // size, both grouped.
    return "\u2026 " + grouped(left) + " of " + grouped(total) + " bytes left out";
}

TEST(RecordFormatterText, PastItsLimitTheTextIsCutAndSaysHowMuchWasLeftOut)
{
    UserResolver users;
    const Bytes bytes = TrailRecordBuilder(72).path("/tmp/\u00e9").text("hello").build();
    const AuditRecord record = recordOf(bytes);
    // A limit of npos means no cut; the cases below are cut from this full text.
    const std::string full = RecordFormatter::text(record, users, std::string::npos);
    const BSMParser::TokenList tokens = BSMParser::tokens(bytes);
    // The four tokens are header, path, text and trailer.
    ASSERT_EQ(tokens.tokens.size(), 4u);
    const size_t header = full.find('\n');
    const size_t pathLine = full.find('\n', header + 1); // its end
    ASSERT_EQ(full.substr(header + 1, pathLine - header - 1), "path, path=/tmp/\u00e9");
    // The path token's bytes end here, so a cut right after its line leaves every later byte out.
    const size_t pathEnd = size_t(tokens.tokens[1].offset + tokens.tokens[1].length);
    const size_t total = bytes.size();
    struct Case {
        const char *name;
        size_t limit;
        size_t kept;    // of the whole text
        size_t leftOut; // bytes of the record
    };
    const Case cases[] = {
        {"at its full size, nothing is cut", full.size(), full.size(), 0},
        {"a byte less: the trailer's line cut short, its 7 bytes left out", full.size() - 1, full.size() - 1, 7},
        {"at the end of a line: the tokens after it left out", pathLine, pathLine, total - pathEnd},
        {"inside a character of two bytes: cut before it", pathLine - 1, pathLine - 2, total - 18},
        {"no room after a line's break: no empty line", header + 1, header, total - 18},
        {"no room at all: only the line of what was left out", 0, 0, total},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = RecordFormatter::text(record, users, c.limit);
        if (!c.leftOut) {
            EXPECT_EQ(cut, full);
            continue;
        }
        // The expected text is the kept prefix, then a line feed only if anything was kept, then
        // the closing line. A token whose line is cut short counts as left out, which is why cuts
        // inside the path line report the same count as a cut after the header.
        EXPECT_EQ(cut, full.substr(0, c.kept) + (c.kept ? "\n" : "") + leftOut(c.leftOut, total));
    }

    // A decode error past the cut is never reached; before it, it still ends the text.
    Bytes broken = bytes;
    broken.resize(broken.size() - 3);
    const std::string withError = RecordFormatter::text(recordOf(broken), users);
    EXPECT_EQ(withError.substr(withError.rfind('\n') + 1, 2), "! ") << withError;
    // With the limit at the header's end, decoding stops before the damaged bytes. The closing
    // line counts against the shorter size, total - 3.
    EXPECT_EQ(RecordFormatter::text(recordOf(broken), users, header),
              full.substr(0, header) + "\n" + leftOut(total - 3 - 18, total - 3));
}

// Cut anywhere in characters of two, three and four bytes, the text keeps every character whole
// up to the limit and stays UTF-8.
TEST(RecordFormatterText, ACutNeverSplitsACharacter)
{
    UserResolver users;
    const Bytes bytes = TrailRecordBuilder(72).path("/tmp/\u00e9\u20ac\U0001F600\u20ac").text("hello").build();
    const AuditRecord record = recordOf(bytes);
    const std::string full = RecordFormatter::text(record, users, std::string::npos);
    const size_t pathStart = full.find('\n') + 1;
    const size_t pathEnd = full.find('\n', pathStart);
    const std::string_view pathLine = std::string_view(full).substr(pathStart, pathEnd - pathStart);
    ASSERT_EQ(pathLine, "path, path=/tmp/\u00e9\u20ac\U0001F600\u20ac");
    // The search starts at the lead byte of é, the first character longer than one byte.
    const size_t firstCharacter = pathStart + pathLine.find('\xc3');
    for (size_t limit = firstCharacter; limit < pathEnd; ++limit) {
        const std::string cut = RecordFormatter::text(record, users, limit);
        EXPECT_TRUE(UTF8::isValid(reinterpret_cast<const uint8_t *>(cut.data()), cut.size())) << "limit " << limit;
        // Steps back from the limit over continuation bytes (10xxxxxx) to a lead byte. For
        // example, a limit one past é's lead byte keeps the text up to just before é.
        size_t kept = limit;
        while ((static_cast<unsigned char>(full[kept]) & 0xC0) == 0x80) --kept;
        // The path line is cut short in every case, so its token counts as left out.
        EXPECT_EQ(cut, full.substr(0, kept) + "\n" + leftOut(bytes.size() - 18, bytes.size())) << "limit " << limit;
    }
}

TEST(RecordFormatterHex, PastItsLimitOnlyWholeLinesAndWhatWasLeftOut)
{
    // 40 bytes give two lines of 72 and a last one of 6 + 47 + 2 + 8 + 1 = 64, 208 in all.
    const std::vector<uint8_t> bytes(40, 0x41); // lines of 72, 72 and 64 bytes
    const std::string full = RecordFormatter::hex(bytes, 16);
    ASSERT_EQ(full.size(), 208u);
    const struct Case {
        size_t limit;
        std::string expected;
    } cases[] = {
        {208, full},
        {207, full.substr(0, 144) + leftOut(8, 40) + "\n"},
        {144, full.substr(0, 144) + leftOut(8, 40) + "\n"},
        {143, full.substr(0, 72) + leftOut(24, 40) + "\n"},
        {0, leftOut(40, 40) + "\n"},
    };
    // Only whole lines are kept: a limit of 207 drops the 64-character line and its 8 bytes, and
    // 143 drops the second line too. The closing line ends in a line feed, unlike the text's, and
    // does not count against the limit.
    for (const Case &c : cases) EXPECT_EQ(RecordFormatter::hex(bytes, 16, c.limit), c.expected) << "limit " << c.limit;
}

TEST(RecordFormatter, ARecordOfMillionsOfTokensGivesTextsOfABoundedSize)
{
    // The largest record of the smallest tokens: 110 M characters of text, 77 M of hex dump, in full.
    const Bytes bytes = portTokensRecord(mostPortTokens);
    ASSERT_EQ(bytes.size(), 16u << 20);
    const AuditRecord record = recordOf(bytes);

    const std::string text = RecordFormatter::text(record);
    const size_t lastLine = text.rfind('\n');
    ASSERT_NE(lastLine, std::string::npos);
    // The closing line starts at textLimit at most, and less than 64 characters before it.
    EXPECT_LE(lastLine, RecordFormatter::textLimit);
    EXPECT_GT(lastLine, RecordFormatter::textLimit - 64) << "filled up to its limit";
    size_t ports = 0;
    // Counts the port lines before the closing line, including the one cut short. That is why the
    // expected bytes left out are all but the first 18 and 3 for each of the ports - 1 whole port
    // lines.
    for (size_t at = text.find("\nip port, "); at < lastLine; at = text.find("\nip port, ", at + 1)) ++ports;
    // The header and whole port tokens are shown; the port cut short and the rest are not.
    EXPECT_EQ(text.substr(lastLine + 1), leftOut(bytes.size() - 18 - 3 * (ports - 1), bytes.size()));

    const std::string dump = RecordFormatter::hex(record.raw());
    ASSERT_EQ(dump.back(), '\n');
    // Finds the start of the closing line by searching back from just before the dump's final line
    // feed.
    const size_t cutLine = dump.rfind('\n', dump.size() - 2) + 1;
    EXPECT_LE(cutLine, RecordFormatter::textLimit);
    // Every line feed except the closing line's ends a full line of 16 bytes.
    const size_t lines = size_t(std::count(dump.begin(), dump.end(), '\n')) - 1;
    EXPECT_EQ(dump.substr(cutLine), leftOut(bytes.size() - 16 * lines, bytes.size()) + "\n");
}

} // namespace
