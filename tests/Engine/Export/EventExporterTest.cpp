/*
 * Checks the event exporter: writing records as CSV or JSON to a stream or to a file, CSV cell
 * quoting and its formula guard, ISO time text, and how an existing file is replaced. A fixture of
 * four records is compared with hand-written golden files read from the test data folder. Other
 * tests set a file size limit, permissions, a named pipe and a device to check that a failed
 * export throws ExportError naming the path and the reason, keeps the old file and leaves no
 * temporary file. The last test maps a real trail in place, lets it be lost, and checks that an
 * export reading its records fails and keeps the earlier file.
 */
#include "Engine/Export/EventExporter.h"

#include "Engine/BSM/UserResolver.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/Record/FileMapping.h"
#include "Engine/Record/RecordBuilder.h"
#include "Engine/Record/TrailFile.h"
#include "support/TrailBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Exporter::Format;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// golden test asserts against.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data folder comes from QUILLMARSH_TEST_DATA when it is set, else tests/data under the
// working directory.
std::string testData(const std::string &name)
{
    const char *root = std::getenv("QUILLMARSH_TEST_DATA");
    return readFile(fs::path(root ? root : "tests/data") / name);
}

// Makes a fresh folder under the system temporary folder and removes it, with all its contents,
// when the object goes out of scope.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "exporter-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern's buffer holds the name it chose.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string &name) const { return m_path / name; }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// Builds a subject whose terminal address is parsed from text; value() expects the text to parse.
SubjectInfo subject(uint32_t auid, uint32_t euid, uint32_t pid, uint32_t sid, std::string address)
{
    SubjectInfo s;
    s.auid = auid;
    s.euid = euid;
    s.pid = pid;
    s.sid = sid;
    s.terminalAddress = TerminalAddress::fromText(address).value();
    return s;
}

// Four records covering a full subject, an unset audit user, no subject at all, an unknown
// event, failure texts, every formula lead-in and the characters that force quoting.
std::vector<AuditRecord> fixtureRecords()
{
    // Seeded here so that 7501 and 0 have names whichever test runs first; 4242 is never seeded.
    UserResolver::shared().seed(7501, "orvik");
    UserResolver::shared().seed(0, "root");
    std::vector<RecordContent> contents(4);

    RecordContent &exec = contents[0];
    exec.id = 1;
    exec.event = 23;
    exec.time = 1709647629.125;
    exec.subject = subject(7501, 0, 4242, 100017, "10.0.0.5");
    exec.paths = {"/usr/bin/sudo"};
    exec.execArgs = {"sudo", "sh", "-c", "echo a,b"};
    exec.processImage = "/usr/bin/sudo";
    exec.identity = SigningIdentity{1, "com.apple.sudo", "", "ab12"};

    RecordContent &open = contents[1];
    open.id = 2;
    open.event = 72;
    open.time = 1709647629.125;
    // The all-ones audit user is exported as a number without a name, and euid 4242 has no name
    // either.
    open.subject = subject(0xFFFFFFFF, 4242, 4243, 0, "0.0.0.0");
    open.returnStatus = 13;
    open.returnValue = -1;
    open.paths = {"-rf target", "/tmp/a|b"};
    open.texts = {"say \"hi\"", "line1\nline2"};
    open.sockets = {"10.0.0.1:22", "[::1]:443"};

    RecordContent &unknown = contents[2];
    unknown.id = 3;
    unknown.event = 60000;
    unknown.time = 1709647630.001;
    unknown.returnStatus = 200;
    unknown.returnValue = INT64_MAX;
    unknown.paths = {"+1"};
    unknown.execArgs = {"\tcmd", "x"};
    unknown.sockets = {"@evil"};
    unknown.texts = {"=HYPERLINK(\"x\"),1"};
    unknown.processImage = "/Applications/Caf\u00e9.app/x";
    unknown.identity = SigningIdentity{2, "", "TEAM1", ""};

    RecordContent &login = contents[3];
    login.id = 4;
    login.event = 6152;
    login.time = 1709647631.999;
    login.subject = subject(0, 0, 1, 5, "::1");
    login.returnStatus = 100;
    login.paths = {"\rstart"};
    login.texts = {"mid\rcr", "bell\a", "C:\\dir"};
    std::vector<AuditRecord> records;
    // record() turns each content into the record the exporter reads; ids 1 to 4 follow the
    // vector's order.
    for (const RecordContent &content : contents) records.push_back(content.record());
    return records;
}

// Writes to memory, so a test can compare text without touching a file.
std::string exportToText(const std::vector<AuditRecord> &records, Format format)
{
    std::ostringstream out;
    Exporter::writeEvents(out, Exporter::RecordList::of(records), format);
    return out.str();
}

TEST(EventExporter, MatchesTheHandWrittenFiles)
{
    const std::vector<AuditRecord> records = fixtureRecords();
    TempFolder folder;
    // Each format is checked twice against its golden file: written to a stream, and exported to a
    // file under its default name; both must match byte for byte.
    for (const auto &[format, golden] :
         {std::pair{Format::csv, "export/events.csv"}, {Format::json, "export/events.json"}}) {
        const std::string expected = testData(golden);
        ASSERT_FALSE(expected.empty()) << golden;
        EXPECT_EQ(exportToText(records, format), expected) << golden;
        const fs::path path = folder / Exporter::defaultFileName(format);
        Exporter::exportEvents(Exporter::RecordList::of(records), format, path.string());
        EXPECT_EQ(readFile(path), expected) << golden;
    }
}

TEST(EventExporter, JsonObjectsHoldSortedKeysAndLeaveAbsentFieldsOut)
{
    // ordered_json keeps keys in the order the export wrote them, so the comparison checks their
    // order and not only the set.
    const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(exportToText(fixtureRecords(), Format::json));
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> allKeys = {"auditUser",     "auid",      "classes", "commandLine", "description",
                                              "effectiveUser", "euid",      "event",   "eventName",   "id",
                                              "paths",         "pid",       "process", "result",      "returnValue",
                                              "sessionID",     "signingID", "sockets", "success",     "teamID",
                                              "terminal",      "text",      "time"};
    std::vector<std::string> firstKeys;
    for (const auto &item : rows[0].items()) firstKeys.push_back(item.key());
    // The first record fills every field, so its keys are the full list, in alphabetical order.
    EXPECT_EQ(firstKeys, allKeys);

    const std::vector<std::string> subjectKeys = {"auid", "auditUser", "euid",    "effectiveUser",
                                                  "pid",  "sessionID", "terminal"};
    // The third record was built without a subject, so none of the subject keys appear.
    for (const std::string &key : subjectKeys) EXPECT_FALSE(rows[2].contains(key)) << "no subject: " << key;
    EXPECT_EQ(rows[1]["auid"], 4294967295u);
    EXPECT_FALSE(rows[1].contains("auditUser")) << "unset audit user has no name";
    EXPECT_FALSE(rows[1].contains("effectiveUser")) << "unknown uid has no name";
    EXPECT_FALSE(rows[1].contains("signingID"));
    EXPECT_FALSE(rows[1].contains("teamID"));
    EXPECT_EQ(rows[2]["signingID"], "") << "an empty signing id is present, not absent";
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["id"], i + 1) << "input order kept";
}

TEST(EventExporter, NoRecordsGiveHeaderOnlyOrEmptyArray)
{
    // CSV still writes its header of twenty columns; JSON writes an empty array.
    EXPECT_EQ(exportToText({}, Format::csv),
              "time,event,event_name,description,classes,success,result,auid,audit_user,euid,effective_user,pid,"
              "session,terminal,process,paths,command_line,sockets,text,signing_id\n");
    const std::string json = exportToText({}, Format::json);
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::array());
}

TEST(EventExporter, CsvCellEscaping)
{
    struct Case {
        const char *name;
        std::string cell;
        std::string expected;
    };
    // The cases imply these rules: a comma, quote, line feed or carriage return puts the cell in
    // quotes, with inner quotes doubled; a leading =, +, -, @, tab or carriage return gets an
    // apostrophe in front, inside any quotes; a tab alone does not quote.
    const Case cases[] = {
        {"plain text untouched", "plain", "plain"},
        {"empty stays empty", "", ""},
        {"comma quotes", "a,b", "\"a,b\""},
        {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line feed quotes", "a\nb", "\"a\nb\""},
        {"inner carriage return quotes too", "a\rb", "\"a\rb\""},
        {"leading equals guarded", "=1+1", "'=1+1"},
        {"leading plus guarded", "+1", "'+1"},
        {"leading minus guarded", "-rf", "'-rf"},
        {"leading at guarded", "@x", "'@x"},
        {"leading tab guarded, not quoted", "\tx", "'\tx"},
        {"leading carriage return guarded and quoted", "\rx", "\"'\rx\""},
        {"guard goes inside the quotes", "=a,b", "\"'=a,b\""},
        {"inner equals not guarded", "a=b", "a=b"},
        {"apostrophe alone untouched", "'", "'"},
    };
    for (const Case &c : cases) EXPECT_EQ(Exporter::csvCell(c.cell), c.expected) << c.name;
}

// A real CSV reader must get every text back, with only the formula guard's apostrophe added.
TEST(EventExporter, CsvRoundTripsThroughARealReader)
{
    // std::system returns non-zero when python3 or its csv module cannot run, and the test is then
    // skipped.
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::vector<std::string> texts = {
        "a,b",          "say \"hi\"",          "\"", "line1\nline2", "cr\rinside", "crlf\r\nend",
        "\rleading cr", "=SUM(A1:A9)",         "+1", "-rf /",        "@cmd",       "=a,\"b\"\r\nc",
        "trailing,",    "caf\u00e9 \u2192 ok", ""};
    std::vector<AuditRecord> records;
    for (size_t i = 0; i < texts.size(); ++i) {
        RecordContent record;
        record.id = static_cast<int64_t>(i + 1);
        record.texts = {texts[i]};
        records.push_back(record.record());
    }
    TempFolder folder;
    const fs::path csv = folder / "events.csv";
    const fs::path parsed = folder / "parsed.json";
    Exporter::exportEvents(Exporter::RecordList::of(records), Format::csv, csv.string());
    // The reader opens the CSV with newline="" so that quoted line breaks stay inside their cells,
    // and dumps the rows as JSON for comparison.
    const std::string command = "python3 -c 'import csv, json, sys; "
                                "json.dump(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"))), "
                                "open(sys.argv[2], \"w\"))' '"
                                + csv.string() + "' '" + parsed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const nlohmann::json rows = nlohmann::json::parse(readFile(parsed));
    // One header row plus one row per text.
    ASSERT_EQ(rows.size(), texts.size() + 1);
    // text is the nineteenth of the twenty header columns, so index 18.
    const size_t textColumn = 18;
    EXPECT_EQ(rows[0][textColumn], "text");
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string &text = texts[i];
        // Only texts that start with one of the six guarded characters come back with an
        // apostrophe.
        const bool guarded = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
        ASSERT_EQ(rows[i + 1].size(), 20u) << "row " << i;
        EXPECT_EQ(rows[i + 1][textColumn], (guarded ? "'" : "") + text) << "row " << i;
    }
}

// Every ASCII character, each control character among them, in every kind of text a record holds:
// a strict JSON reader gets each one back.
TEST(EventExporter, JsonEscapesEveryControlCharacter)
{
    std::vector<AuditRecord> records;
    // One record per character from 1 to 127, with the character as its id, placed between a and b
    // in its texts, paths, arguments, sockets and image.
    for (int c = 1; c < 0x80; ++c) {
        const std::string text = "a" + std::string(1, char(c)) + "b";
        RecordContent record;
        record.id = c;
        record.texts = {text};
        record.paths = {text};
        record.execArgs = {text};
        record.sockets = {text};
        record.processImage = text;
        records.push_back(record.record());
    }
    const nlohmann::json rows = nlohmann::json::parse(exportToText(records, Format::json));
    ASSERT_EQ(rows.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Row i holds character i + 1, because rows keep input order.
        const std::string text = "a" + std::string(1, char(i + 1)) + "b";
        for (const char *key : {"text", "paths", "commandLine", "sockets"})
            EXPECT_EQ(rows[i][key][0], text) << key << " " << i + 1;
        EXPECT_EQ(rows[i]["process"], text) << i + 1;
    }
}

TEST(EventExporter, BytesThatAreNotUTF8AreRepairedInBothFormats)
{
    RecordContent record;
    // Split in two so that the hex escape stops at \xfe; written as one literal, \xfee would be
    // read as a single escape.
    record.texts = {"bad\xff\xfe"
                    "end"};
    const std::vector<AuditRecord> records = {record.record()};
    const std::string csv = exportToText(records, Format::csv);
    // Each invalid byte becomes one U+FFFD.
    EXPECT_NE(csv.find("bad\uFFFD\uFFFDend"), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(exportToText(records, Format::json));
    EXPECT_EQ(json[0]["text"][0], "bad\uFFFD\uFFFDend");
}

TEST(EventExporter, IsoTimes)
{
    struct Case {
        const char *name;
        double time;
        const char *expected;
    };
    const Case cases[] = {
        {"epoch", 0, "1970-01-01T00:00:00.000Z"},
        {"one millisecond survives binary rounding", 1709647630.001, "2024-03-05T14:07:10.001Z"},
        {"999 milliseconds do not round up a second", 1709647631.999, "2024-03-05T14:07:11.999Z"},
        {"leap day", 1709164800.5, "2024-02-29T00:00:00.500Z"},
        {"largest 32-bit header time", 4294967295.999, "2106-02-07T06:28:15.999Z"},
        {"before 1970", -0.25, "1969-12-31T23:59:59.750Z"},
        {"beyond the calendar: the plain seconds", 18446744073709551616.0, "18446744073709551616.000"},
        {"not a number", std::nan(""), "nan"},
    };
    // The cases imply that milliseconds are shown to three places without carrying into the
    // second, that times beyond the calendar fall back to plain seconds, and that NaN prints as
    // nan.
    for (const Case &c : cases) EXPECT_EQ(Exporter::isoTime(c.time), c.expected) << c.name;
}

TEST(EventExporter, ExportsRecordsInTheOrderOfTheList)
{
    std::vector<AuditRecord> records(3);
    for (size_t i = 0; i < records.size(); ++i) records[i].id = static_cast<int64_t>(10 + i);
    const std::vector<size_t> positions = {2, 0};
    // A RecordList is a count plus an accessor, so an export can follow a selection: positions 2
    // then 0 give ids 12 then 10.
    const Exporter::RecordList view{positions.size(),
                                    [&](size_t i) -> const AuditRecord & { return records[positions[i]]; }};
    std::ostringstream out;
    Exporter::writeEvents(out, view, Format::json);
    const nlohmann::json rows = nlohmann::json::parse(out.str());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], 12);
    EXPECT_EQ(rows[1]["id"], 10);
}

TEST(EventExporter, FailedWritesThrowAndLeaveNoTemporaryFile)
{
    const std::vector<AuditRecord> records = fixtureRecords();
    const auto list = Exporter::RecordList::of(records);
    TempFolder folder;

    struct Case {
        const char *name;
        Format format;
        fs::path path;
        const char *reason;
    };
    // A folder standing at the target's name makes writing fail with "Is a directory".
    fs::create_directory(folder / "occupied");
    const Case cases[] = {
        {"CSV into a missing folder", Format::csv, folder / "missing" / "x.csv", "No such file or directory"},
        {"JSON into a missing folder", Format::json, folder / "missing" / "x.json", "No such file or directory"},
        {"CSV onto a folder", Format::csv, folder / "occupied", "Is a directory"},
        {"JSON onto a folder", Format::json, folder / "occupied", "Is a directory"},
    };
    for (const Case &c : cases) {
        try {
            // Each case must throw ExportError; reaching the next line counts as a failure.
            Exporter::exportEvents(list, c.format, c.path.string());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exporter::ExportError &e) {
            const std::string message = e.what();
            // The message must carry both the target path and the system's reason text.
            EXPECT_NE(message.find(c.path.string()), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        }
    }
    size_t entries = 0;
    // After four failed exports the folder holds only occupied, so no temporary file outlived a
    // failure.
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "only the occupied folder remains";

    std::ostringstream broken;
    // A stream already in a bad state must make writeEvents throw.
    broken.setstate(std::ios::badbit);
    EXPECT_THROW(Exporter::writeEvents(broken, list, Format::csv), Exporter::ExportError);
}

TEST(EventExporter, CsvExportReplacesAnOldFileWhole)
{
    TempFolder folder;
    const fs::path path = folder / "audit-events.csv";
    // The old file is far longer than the new export, so any leftover tail would show in the
    // comparison.
    std::ofstream(path) << std::string(100000, 'x');
    const std::vector<AuditRecord> records = fixtureRecords();
    Exporter::exportEvents(Exporter::RecordList::of(records), Format::csv, path.string());
    EXPECT_EQ(readFile(path), testData("export/events.csv"));
}

// Copies of the first fixture record with ids 1 to count; 200 of them pass the 8192-byte limit
// used below.
std::vector<AuditRecord> manyRecords(size_t count)
{
    std::vector<AuditRecord> records;
    for (size_t i = 0; i < count; ++i) {
        AuditRecord record = fixtureRecords()[0];
        record.id = int64_t(i + 1);
        records.push_back(std::move(record));
    }
    return records;
}

// lstat, so a link is not followed; the struct is zeroed first, so a path that cannot be read
// gives mode 0.
mode_t modeOf(const fs::path &path)
{
    struct stat info = {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

size_t entriesIn(const fs::path &folder)
{
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) ++entries;
    return entries;
}

// Both formats go through a complete new file, so a write that fails half-way (here at a file
// size limit, as on a full disk) leaves the old file as it was and no temporary file beside it.
TEST(EventExporter, AFailedExportLeavesTheOldFileWhole)
{
    const std::vector<AuditRecord> records = manyRecords(200);
    const auto list = Exporter::RecordList::of(records);
    for (const Format format : {Format::csv, Format::json}) {
        SCOPED_TRACE(Exporter::fileExtension(format));
        TempFolder folder;
        const fs::path path = folder / (std::string("audit-events.") + Exporter::fileExtension(format));
        std::ofstream(path) << "the previous export";

        rlimit saved = {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With the limit set, writes past 8192 bytes fail with EFBIG; SIGXFSZ is ignored so that
        // the signal the kernel sends then does not end the process.
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 8192;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string message;
        try {
            Exporter::exportEvents(list, format, path.string());
        } catch (const Exporter::ExportError &e) {
            message = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and signal are restored before any check, so that later writes in the test run are
        // not cut short.
        std::signal(SIGXFSZ, savedSignal);

        // "File too large" is the system's text for EFBIG.
        EXPECT_EQ(message, "Could not write \"" + path.string() + "\": File too large.");
        EXPECT_EQ(readFile(path), "the previous export");
        EXPECT_EQ(entriesIn(folder.path()), 1u) << "no temporary file left";
    }
}

// Replacing a file keeps who may read it: a private export stays private.
TEST(EventExporter, ReplacingKeepsThePermissionBits)
{
    const std::vector<AuditRecord> records = fixtureRecords();
    const auto list = Exporter::RecordList::of(records);
    const struct {
        const char *name;
        std::function<void(const std::string &)> write;
    } writers[] = {
        {"CSV", [&](const std::string &path) { Exporter::exportEvents(list, Format::csv, path); }},
        {"JSON", [&](const std::string &path) { Exporter::exportEvents(list, Format::json, path); }},
        {"text", [](const std::string &path) { Exporter::replaceFile(path, "# Findings\n"); }},
    };
    // Under umask 022 a new file gets 0644, as the last check expects; replaced files keep 0600,
    // 0640 or 0664 whatever the umask.
    const mode_t savedUmask = ::umask(022);
    for (const auto &writer : writers) {
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
            SCOPED_TRACE(std::string(writer.name) + " over mode " + octal);
            TempFolder folder;
            const fs::path path = folder / "export";
            std::ofstream(path) << "old";
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            writer.write(path.string());
            // Only the permission bits are compared; the file type bits of st_mode are masked off.
            EXPECT_EQ(modeOf(path) & 07777, mode);
            EXPECT_NE(readFile(path), "old");
        }
        SCOPED_TRACE(std::string(writer.name) + " as a new file");
        TempFolder folder;
        writer.write((folder / "new").string());
        EXPECT_EQ(modeOf(folder / "new") & 07777, 0644u);
    }
    ::umask(savedUmask);
}

// A target that exists and is not a regular file is refused by its own name, and stays. The
// targets are the test's own: a fault here, run as root, must not replace a system device.
TEST(EventExporter, RefusesTargetsThatAreNotRegularFiles)
{
    const std::vector<AuditRecord> records = fixtureRecords();
    const auto list = Exporter::RecordList::of(records);
    TempFolder folder;
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Held open, so that a write into it would not wait for a reader.
    const int pipeEnd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const fs::path device = folder / "device";
    // Making a character device needs privilege; without it only the pipe is tested.
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // like /dev/null
    std::vector<std::pair<const char *, fs::path>> targets = {{"named pipe", pipe}};
    if (haveDevice) targets.emplace_back("character device", device);
    for (const auto &[name, target] : targets) {
        for (const Format format : {Format::csv, Format::json}) {
            SCOPED_TRACE(std::string(name) + " as " + Exporter::fileExtension(format));
            const mode_t before = modeOf(target);
            try {
                Exporter::exportEvents(list, format, target.string());
                ADD_FAILURE() << "no error";
            } catch (const Exporter::ExportError &e) {
                EXPECT_STREQ(e.what(), ("Could not write \"" + target.string() + "\": Not a regular file.").c_str());
            }
            EXPECT_EQ(modeOf(target), before) << "the target is still what it was";
        }
    }
    char unread = 0;
    // read on the empty non-blocking end returns -1, which shows that no export reached the pipe.
    EXPECT_EQ(::read(pipeEnd, &unread, 1), -1) << "nothing was written into the pipe";
    ::close(pipeEnd);
    // Only the pipe and, when it was made, the device remain.
    EXPECT_EQ(entriesIn(folder.path()), targets.size()) << "no temporary file left";
}

// A trail large enough to be used in place, decoded, in a folder whose files can be leased
// (memory where it is mounted: the temporary folder may be an overlay, whose files are read).
class TrailInPlace {
public:
    // If mkdtemp fails or the trail is not mapped, no mapping is kept and inPlace is false, which
    // the test turns into a skip.
    TrailInPlace()
    {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "export-in-place-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        m_folder = pattern;
        const TestBSM::Bytes bytes = TestBSM::openReadRecords(30000);
        std::ofstream(path(), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        const TrailFile::Contents contents = TrailFile::read(path().string(), Parallel::Pool::single());
        // Without a mapping the trail is not used in place, and records stay empty.
        if (!contents.bytes || !contents.bytes->mapping()) return;
        m_mapping = contents.bytes->mapping();
        records = BSMParser::parseFile(contents.bytes, 1, 1, Parallel::Pool::single()).records;
    }
    ~TrailInPlace()
    {
        records.clear();
        if (!m_folder.empty()) fs::remove_all(m_folder);
    }
    bool inPlace() const { return m_mapping != nullptr; }
    fs::path path() const { return m_folder / "big.bsm"; }

    // As when the process was stopped while another program emptied the file: the kernel gave
    // the lease up, and the pages read as zeros from then on.
    void lose() const
    {
        // The mapping is held as const, so a cast is needed to reach the test hook that drops the
        // lease.
        const_cast<FileMapping *>(m_mapping)->dropLeaseForTesting();
        ASSERT_EQ(::truncate(path().c_str(), 0), 0);
    }
    // As when the process was stopped while another program wrote into the file: the kernel
    // gave the lease up, and the pages show what the writer wrote until the watch sees it.
    void rewrite() const
    {
        const_cast<FileMapping *>(m_mapping)->dropLeaseForTesting();
        const int fd = ::open(path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // 4096 bytes of 0xff written over the start of the file.
        const std::vector<uint8_t> ones(4096, 0xff);
        EXPECT_EQ(::pwrite(fd, ones.data(), ones.size(), 0), ssize_t(ones.size()));
        ::close(fd);
    }
    bool lost() const { return m_mapping->isLost(); }

    std::vector<AuditRecord> records;

private:
    fs::path m_folder;
    const FileMapping *m_mapping = nullptr;
};

bool waitFor(const std::function<bool()> &condition)
{
    // Polls every 5 ms, up to 2000 times (about ten seconds), and returns the last check, so a
    // timeout reads as false.
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// Nothing is written from the zeros that stand in for a trail lost before or while the export
// read it: the export fails naming the trail and leaves the earlier file as it was. Records of a
// trail that kept its bytes export as before, also beside a lost one.
TEST(EventExporter, AnExportThatReadALostTrailFailsAndKeepsTheEarlierFile)
{
    // The lease watch has to run for a lost trail to be reported by lost().
    ASSERT_TRUE(FileMapping::startWatch({}));
    const std::vector<AuditRecord> kept = manyRecords(3);
    enum class Loss { none, before, whileWritten, rewrittenUnseen };
    const struct {
        const char *name;
        Loss loss;
        bool withLost; // the lost trail's records are exported
        Format format;
    } cases[] = {
        {"kept", Loss::none, true, Format::csv},
        {"lost before", Loss::before, true, Format::csv},
        {"lost before, JSON", Loss::before, true, Format::json},
        {"lost while written", Loss::whileWritten, true, Format::csv},
        {"lost while written, JSON", Loss::whileWritten, true, Format::json},
        {"only the kept trail's records, beside a lost one", Loss::before, false, Format::csv},
        // Read and checked at once, before the watch's next look at the lease.
        {"rewritten, the loss not yet seen", Loss::rewrittenUnseen, true, Format::csv},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrailInPlace trail;
        if (!trail.inPlace()) GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
        ASSERT_GT(trail.records.size(), 1000u);
        TempFolder folder;
        const fs::path path = folder / "audit-events";
        std::ofstream(path) << "the earlier export";

        std::vector<const AuditRecord *> list;
        for (const AuditRecord &record : kept) list.push_back(&record);
        // rewrittenUnseen exports only ten trail records, so the export can end before the watch
        // looks again.
        const size_t fromTrail = c.loss == Loss::rewrittenUnseen ? 10 : trail.records.size();
        if (c.withLost)
            for (size_t i = 0; i < fromTrail; ++i) list.push_back(&trail.records[i]);
        // For a loss before the export, the test waits until the mapping reports it.
        if (c.loss == Loss::before) {
            trail.lose();
            ASSERT_TRUE(waitFor([&] { return trail.lost(); }));
        }
        if (c.loss == Loss::rewrittenUnseen) trail.rewrite();
        const Exporter::RecordList records{list.size(), [&](size_t i) -> const AuditRecord & {
                                               // The accessor loses the trail when asked for the
                                               // middle record, so the first half has already been
                                               // written from intact bytes.
                                               if (c.loss == Loss::whileWritten && i == list.size() / 2) trail.lose();
                                               return *list[i];
                                           }};
        std::optional<std::string> failure;
        try {
            Exporter::exportEvents(records, c.format, path.string());
        } catch (const Exporter::ExportError &error) {
            failure = error.what();
        }
        // With no lost records in the list, the export succeeds and replaces the earlier file.
        if (c.loss == Loss::none || !c.withLost) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_NE(readFile(path), "the earlier export");
        } else {
            // The message names the target and the trail file's own name.
            EXPECT_EQ(failure, "Could not write \"" + path.string()
                                   + "\": big.bsm was changed by another program before its records could be kept. "
                                     "Open it again to read it as it is now.");
            EXPECT_EQ(readFile(path), "the earlier export");
            EXPECT_EQ(entriesIn(folder.path()), 1u) << "no temporary file left";
        }
    }

    SCOPED_TRACE("a report made from a lost trail's records");
    TrailInPlace trail;
    TempFolder folder;
    const fs::path path = folder / "audit-findings.md";
    std::ofstream(path) << "the earlier report";
    // TrailsRead collects the trails a report's records came from, one kept and one in place;
    // replaceFile given it must throw once that trail is lost.
    Exporter::TrailsRead read;
    read.add(kept.front());
    read.add(trail.records.front());
    trail.lose();
    EXPECT_THROW(Exporter::replaceFile(path.string(), "# Findings\n", read), Exporter::ExportError);
    EXPECT_EQ(readFile(path), "the earlier report");
}

} // namespace
