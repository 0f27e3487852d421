/*
 * Turns records into a CSV table or a pretty-printed JSON array, and writes it either to a stream
 * or to a file that replaces another only once complete. writeDocument walks the RecordList in
 * order, builds an EventRow for each record from the record and one Lookups cache, appends the
 * row's text to an Output buffer, and lets the buffer flush once it reaches flushSize. Each record
 * is also noted in a TrailsRead. After writing to a stream, or just before a file takes its name,
 * the trails it names are asked whether they held their bytes, and a lost one fails the export
 * with an ExportError.
 */
#include "Engine/Export/EventExporter.h"

#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/BSMErrno.h"
#include "Engine/BSM/UTF8.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Record/TrailBytes.h"
#include "Engine/Support/AtomicFile.h"
#include "Engine/Support/FileDescriptor.h"
#include "Engine/Support/FileError.h"
#include "Engine/Support/UtcTime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace Exporter {

namespace {

// Twenty columns, in the order writeCsvRow appends its cells; a column added here needs its cell
// added there, or every later cell shifts under the wrong heading.
constexpr std::string_view csvHeader =
    "time,event,event_name,description,classes,success,result,auid,audit_user,euid,effective_user,pid,session,"
    "terminal,process,paths,command_line,sockets,text,signing_id\n";

// Flushed in chunks of this size; the whole export never holds more than one chunk and one row.
constexpr size_t flushSize = 1 << 16;

// Rows append straight into buffer() and call rowDone after each, so every chunk the sink gets
// holds whole rows, and every chunk but the last holds at least flushSize bytes.
class Output {
public:
    explicit Output(std::function<void(std::string_view)> sink) : m_sink(std::move(sink))
    {
        // Twice the chunk size, so a buffer just under flushSize can take one more ordinary row
        // before the flush without growing.
        m_buffer.reserve(2 * flushSize);
    }

    std::string &buffer() { return m_buffer; }
    void rowDone()
    {
        // Checked only between rows, so a chunk can pass flushSize by one row: at 65,000 bytes, a
        // 1,000-byte row makes a 66,000-byte chunk.
        if (m_buffer.size() >= flushSize) finish();
    }
    void finish()
    {
        // An empty buffer is never handed to the sink, so a second finish, or one after a flush
        // that emptied it, writes nothing.
        if (!m_buffer.empty()) m_sink(m_buffer);
        m_buffer.clear();
    }

private:
    std::function<void(std::string_view)> m_sink;
    std::string m_buffer;
};

// A byte below 0x80 is valid UTF-8 on its own, so an all-ASCII text needs no decoding pass.
bool isASCII(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Names and user texts come from files and the system's databases, not only from the decoder:
// anything that is not UTF-8 is repaired here so that both formats stay readable.
std::string_view validUTF8(std::string_view text, std::string &scratch)
{
    // The common ASCII case returns the input view uncopied; otherwise the view points into the
    // caller's scratch, which must outlive it.
    if (isASCII(text)) return text;
    scratch = UTF8::decodeLossy(text);
    return scratch;
}

void appendNumber(std::string &out, int64_t value)
{
    // 24 characters hold the 20 of the most negative int64 with its sign, so to_chars cannot run
    // out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The export's catalogue and name look-ups, each asked once per distinct value.
class Lookups {
public:
    struct EventTexts {
        std::string name;
        std::string description;
        std::vector<std::string> classes;
    };

    // A miss asks the catalogue once and keeps the answer; unordered_map never moves its elements,
    // so the returned reference, and the views EventRow takes of it, stay valid while later
    // numbers are inserted.
    const EventTexts &event(uint16_t number)
    {
        auto it = m_events.find(number);
        if (it != m_events.end()) return it->second;
        const AuditCatalog &catalog = AuditCatalog::shared();
        EventTexts texts{catalog.eventName(number), catalog.eventDescription(number), {}};
        // A number the catalogue does not list keeps an empty class list; its name and description
        // are whatever eventName and eventDescription return for it.
        if (const auto known = catalog.events.find(number); known != catalog.events.end())
            texts.classes = known->second.classes;
        return m_events.emplace(number, std::move(texts)).first->second;
    }

    const std::string &result(uint8_t status)
    {
        // Indexed directly by the status byte, so all 256 values fit without a map; 0 reads
        // "success", and any other is described once by errnoDescription.
        std::optional<std::string> &text = m_results[status];
        if (!text) text = status == 0 ? std::string("success") : errnoDescription(status);
        return *text;
    }

    // The resolver's answer is stored whatever it is, so each uid is resolved at most once per
    // export, and the returned reference stays valid as more uids are added.
    const std::optional<std::string> &user(uint32_t uid)
    {
        auto it = m_users.find(uid);
        if (it == m_users.end()) it = m_users.emplace(uid, UserResolver::shared().name(uid)).first;
        return it->second;
    }

private:
    std::unordered_map<uint16_t, EventTexts> m_events;
    std::array<std::optional<std::string>, 256> m_results;
    std::unordered_map<uint32_t, std::optional<std::string>> m_users;
};

// One exported record. Texts and lists point into the record and the look-ups, which outlive it.
struct EventRow {
    int64_t id = 0;
    std::string time;
    uint16_t event = 0;
    std::string_view eventName;
    std::string_view description;
    std::span<const std::string> classes;
    bool success = false;
    std::string_view result;
    int64_t returnValue = 0;
    std::optional<uint32_t> auid;
    const std::optional<std::string> *auditUser = nullptr;
    std::optional<uint32_t> euid;
    const std::optional<std::string> *effectiveUser = nullptr;
    std::optional<uint32_t> pid;
    std::optional<uint32_t> sessionID;
    std::optional<std::string> terminal;
    std::optional<std::string_view> process;
    StringList paths;
    StringList commandLine;
    StringList sockets;
    StringList text;
    std::optional<std::string_view> signingID;
    std::optional<std::string_view> teamID;

    // Without a subject, the ids stay empty and the user pointers null, which both writers turn
    // into blank cells or missing keys.
    EventRow(const AuditRecord &record, Lookups &lookups)
        : id(record.id)
        , time(isoTime(record.time))
        , event(record.event)
        , success(record.returnStatus == 0)
        , result(lookups.result(record.returnStatus))
        , returnValue(record.returnValue)
        , paths(record.paths())
        , commandLine(record.execArgs())
        , sockets(record.sockets())
        , text(record.texts())
    {
        const Lookups::EventTexts &texts = lookups.event(record.event);
        eventName = texts.name;
        description = texts.description;
        classes = texts.classes;
        if (record.subject()) {
            // Only numbers and the terminal text are taken from this copy, and the row owns the
            // terminal as a string, so nothing in the row points into the copy after it goes.
            const SubjectInfo subject = *record.subject();
            auid = subject.auid;
            auditUser = &lookups.user(subject.auid);
            euid = subject.euid;
            effectiveUser = &lookups.user(subject.euid);
            pid = subject.pid;
            sessionID = subject.sid;
            terminal = subject.terminalAddress.text();
        }
        // A view into the record's own image text, valid as long as the record.
        if (record.processImage) process = *record.processImage;
        if (const auto identity = record.identity()) {
            signingID = identity->signingID;
            teamID = identity->teamID;
        }
    }
};

// ---- CSV

void appendCsvCell(std::string &out, std::string_view raw)
{
    std::string scratch;
    const std::string_view text = validUTF8(raw, scratch);
    // For example, "-rf" is written as '-rf, "a,b" as "a,b" in quotes, and "=1,2" as "'=1,2" with
    // the apostrophe inside the quotes.
    const bool guard = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const bool quote = text.find_first_of(",\"\n\r") != std::string_view::npos;
    if (quote) out += '"';
    if (guard) out += '\'';
    if (quote) {
        for (const char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    } else {
        out.append(text);
    }
}

template <typename List>
void appendCsvList(std::string &out, const List &items, std::string_view separator, std::string &joined)
{
    // The separator goes only between items, so an empty list gives an empty cell and a single
    // item is written as it is; joined is reused so each list does not allocate afresh.
    joined.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) joined.append(separator);
        joined.append(items[i]);
    }
    appendCsvCell(out, joined);
}

// An absent number leaves the cell empty, which a reader can tell apart from 0.
void appendCsvNumber(std::string &out, std::optional<uint32_t> value)
{
    if (value) appendNumber(out, *value);
}

void writeCsvRow(std::string &out, const EventRow &row, std::string &scratch)
{
    appendCsvCell(out, row.time);
    out += ',';
    appendNumber(out, row.event);
    out += ',';
    appendCsvCell(out, row.eventName);
    out += ',';
    appendCsvCell(out, row.description);
    out += ',';
    appendCsvList(out, row.classes, "|", scratch);
    out += ',';
    out += row.success ? '1' : '0';
    out += ',';
    appendCsvCell(out, row.result);
    out += ',';
    appendCsvNumber(out, row.auid);
    out += ',';
    // Empty both when the record has no subject (null pointer) and when the uid has no name (empty
    // optional).
    if (row.auditUser && *row.auditUser) appendCsvCell(out, **row.auditUser);
    out += ',';
    appendCsvNumber(out, row.euid);
    out += ',';
    if (row.effectiveUser && *row.effectiveUser) appendCsvCell(out, **row.effectiveUser);
    out += ',';
    appendCsvNumber(out, row.pid);
    out += ',';
    appendCsvNumber(out, row.sessionID);
    out += ',';
    if (row.terminal) appendCsvCell(out, *row.terminal);
    out += ',';
    if (row.process) appendCsvCell(out, *row.process);
    out += ',';
    appendCsvList(out, row.paths, "|", scratch);
    out += ',';
    // Arguments are joined with spaces, as a command line reads; the other lists use "|".
    appendCsvList(out, row.commandLine, " ", scratch);
    out += ',';
    appendCsvList(out, row.sockets, "|", scratch);
    out += ',';
    appendCsvList(out, row.text, "|", scratch);
    out += ',';
    // Of the identity only the signing ID has a column; the team ID appears only in JSON.
    if (row.signingID) appendCsvCell(out, *row.signingID);
    out += '\n';
}

// ---- JSON

void appendJsonString(std::string &out, std::string_view raw)
{
    // Bytes at or above 0x80 pass unescaped, since validUTF8 has already made them valid UTF-8.
    std::string scratch;
    const std::string_view text = validUTF8(raw, scratch);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Pretty-printed with two-space indentation; each object sits at the second level of the array.
class JsonObject {
public:
    // The closing brace is written by the destructor, so the object must go out of scope before
    // anything follows it; writeDocument appends the separator only after writeJsonRow has
    // returned.
    explicit JsonObject(std::string &out) : m_out(out) { m_out += "  {"; }
    ~JsonObject() { m_out += "\n  }"; }

    void key(std::string_view name)
    {
        // The first key follows the brace directly; each later one starts with a comma, so no
        // trailing comma is ever written.
        m_out += m_first ? "\n    \"" : ",\n    \"";
        m_first = false;
        m_out.append(name);
        m_out += "\": ";
    }
    void string(std::string_view name, std::string_view value)
    {
        key(name);
        appendJsonString(m_out, value);
    }
    void optionalString(std::string_view name, const std::optional<std::string_view> &value)
    {
        if (value) string(name, *value);
    }
    void number(std::string_view name, int64_t value)
    {
        key(name);
        appendNumber(m_out, value);
    }
    void optionalNumber(std::string_view name, std::optional<uint32_t> value)
    {
        if (value) number(name, *value);
    }
    void boolean(std::string_view name, bool value)
    {
        key(name);
        m_out += value ? "true" : "false";
    }
    template <typename List>
    void list(std::string_view name, const List &items)
    {
        key(name);
        // An empty list stays on the key's line as []; otherwise each item gets its own line at
        // six spaces, and the bracket closes at four.
        if (items.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            m_out += i ? ",\n      " : "\n      ";
            appendJsonString(m_out, items[i]);
        }
        m_out += "\n    ]";
    }

private:
    std::string &m_out;
    bool m_first = true;
};

// Folds both kinds of absence, no subject or no name, into one nullopt so that the key is left
// out.
std::optional<std::string_view> present(const std::optional<std::string> *name)
{
    if (name && *name) return std::string_view(**name);
    return std::nullopt;
}

// Keys in sorted order, as readers that diff exports expect; absent fields are left out.
void writeJsonRow(std::string &out, const EventRow &row)
{
    JsonObject object(out);
    object.optionalString("auditUser", present(row.auditUser));
    object.optionalNumber("auid", row.auid);
    object.list("classes", row.classes);
    object.list("commandLine", row.commandLine);
    object.string("description", row.description);
    object.optionalString("effectiveUser", present(row.effectiveUser));
    object.optionalNumber("euid", row.euid);
    object.number("event", row.event);
    object.string("eventName", row.eventName);
    object.number("id", row.id);
    object.list("paths", row.paths);
    object.optionalNumber("pid", row.pid);
    object.optionalString("process", row.process);
    object.string("result", row.result);
    object.number("returnValue", row.returnValue);
    object.optionalNumber("sessionID", row.sessionID);
    object.optionalString("signingID", row.signingID);
    object.list("sockets", row.sockets);
    object.boolean("success", row.success);
    object.optionalString("teamID", row.teamID);
    // The terminal is an owned string, so it is passed as a view only when present.
    object.optionalString("terminal", row.terminal ? std::optional<std::string_view>(*row.terminal) : std::nullopt);
    object.list("text", row.text);
    object.string("time", row.time);
}

void writeDocument(Output &output, const RecordList &records, Format format, TrailsRead &read)
{
    Lookups lookups;
    std::string &out = output.buffer();
    std::string scratch;
    if (format == Format::csv) {
        out.append(csvHeader);
        for (size_t i = 0; i < records.count; ++i) {
            const AuditRecord &record = records.at(i);
            // Noted before the row is written, so every record whose text reaches the output has
            // its trail checked later.
            read.add(record);
            writeCsvRow(out, EventRow(record, lookups), scratch);
            output.rowDone();
        }
    } else {
        // No records gives "[]\n"; two give "[\n", the first object, ",\n", the second, and
        // "\n]\n".
        out += records.count ? "[\n" : "[]\n";
        for (size_t i = 0; i < records.count; ++i) {
            const AuditRecord &record = records.at(i);
            read.add(record);
            writeJsonRow(out, EventRow(record, lookups));
            out += i + 1 < records.count ? ",\n" : "\n]\n";
            output.rowDone();
        }
    }
    // Sends the last partial chunk, which may be shorter than flushSize.
    output.finish();
}

std::string failure(const std::string &path, int error)
{
    return "Could not write \"" + path + "\": " + FileError::text(error) + ".";
}

void writeAll(int fd, std::string_view bytes, const std::string &path)
{
    // Throwing from inside the sink stops writeDocument at the first failed chunk.
    if (const int error = AtomicFile::writeAll(fd, bytes); error != 0) throw ExportError(failure(path, error));
}

std::string lostTrail(const std::string &target, const std::string &trail)
{
    return lostTrailSentence("Could not write " + target, trail);
}

// The new file is complete before it takes the old one's name, and takes it only when every trail
// it was made from held its bytes until then.
void writeReplacing(const std::string &path, const TrailsRead &read, const std::function<void(Output &)> &produce)
{
    std::optional<std::string> lost;
    AtomicFile::Options options;
    // Asked just before the rename; returning false when a trail was lost keeps the new file from
    // taking the name.
    options.beforeRename = [&] {
        lost = read.lost();
        return !lost;
    };
    const int error = AtomicFile::replace(
        path,
        [&](int fd) {
            Output output([&](std::string_view chunk) { writeAll(fd, chunk, path); });
            produce(output);
            // Failures leave produce as ExportError exceptions, so the callback itself always
            // reports 0.
            return 0;
        },
        options);
    // Checked before the system error, so when a trail was lost the message names the trail.
    if (lost) throw ExportError(lostTrail("\"" + path + "\"", *lost));
    if (error != 0) throw ExportError(failure(path, error));
}

} // namespace

const char *fileExtension(Format format)
{
    return format == Format::csv ? "csv" : "json";
}

std::string defaultFileName(Format format)
{
    return std::string("audit-events.") + fileExtension(format);
}

RecordList RecordList::of(std::span<const AuditRecord> records)
{
    // The lambda holds the span, not the records, so the records must outlive the list.
    return {records.size(), [records](size_t i) -> const AuditRecord & { return records[i]; }};
}

void TrailsRead::note(const RecordStorage *storage)
{
    // Kept even when null, so add compares each following record against the last storage seen;
    // only trails used in place are kept, each once, found by a linear search.
    m_last = storage;
    if (!storage) return;
    const TrailBuffer *trail = storage->trail().get();
    if (trail && trail->mapping() && std::find(m_inPlace.begin(), m_inPlace.end(), trail) == m_inPlace.end())
        m_inPlace.push_back(trail);
}

std::optional<std::string> TrailsRead::lost() const
{
    for (const TrailBuffer *trail : m_inPlace)
        if (!trail->mapping()->heldUnchanged()) return trail->name().empty() ? "A trail file" : trail->name();
    return std::nullopt;
}

void writeEvents(std::ostream &out, const RecordList &records, Format format)
{
    Output output([&out](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) throw ExportError("Could not write the exported events to the output stream.");
    });
    TrailsRead read;
    writeDocument(output, records, format, read);
    // Flushed before the check, so bytes still held by the stream are counted; a lost trail is
    // found only after the text has gone out, and cannot be taken back.
    out.flush();
    if (!out) throw ExportError("Could not write the exported events to the output stream.");
    if (const auto lost = read.lost()) throw ExportError(lostTrail("the exported events", *lost));
}

void exportEvents(const RecordList &records, Format format, const std::string &path)
{
    TrailsRead read;
    // The same TrailsRead is filled by writeDocument and then read by the hook before the rename,
    // so exactly the trails of the written records are checked.
    writeReplacing(path, read, [&](Output &output) { writeDocument(output, records, format, read); });
}

void replaceFile(const std::string &path, std::string_view text, const TrailsRead &read)
{
    // The text is already made, so it goes out as one chunk; `read` comes from the caller, who
    // made the text.
    writeReplacing(path, read, [&](Output &output) {
        output.buffer().append(text);
        output.finish();
    });
}

std::string csvCell(std::string_view text)
{
    std::string out;
    appendCsvCell(out, text);
    return out;
}

std::string isoTime(double time)
{
    // A time outside the calendar UtcTime can express is written as its plain seconds rather than
    // as a date.
    if (!UtcTime::inCalendar(time)) return UtcTime::plainSeconds(time);
    return UtcTime::isoMilliseconds(time);
}

} // namespace Exporter
