/*
 * Reads a decoded audit record's fields out of its shared storage, and parses and formats terminal
 * addresses and subject-token lengths. Scalars and texts live in the record's packed parts: a
 * scalar is found by counting the scalar flags set below its own, and a text by its list's first
 * index in the Layout. Subjects are read from the record's raw token bytes or from the storage's
 * table. matches tests a query against event name and description, the process image, packed
 * texts, signing identity, the subject's pid and then user names, in that order.
 */
#include "Engine/Record/AuditRecord.h"
#include "Engine/Record/JoinedText.h"
#include "Engine/Record/PathComponents.h"

#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/ByteReader.h"
#include "Engine/BSM/CaseFold.h"
#include "Engine/BSM/TokenID.h"
#include "Engine/BSM/UserResolver.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace {

// Stops at the first text holding the needle; an empty list gives false.
bool anyContains(const StringList &items, const CaseFold::Needle &needle)
{
    for (const std::string_view item : items) {
        if (needle.foundIn(item)) return true;
    }
    return false;
}

// The token ids of subjects and processes, and what each one's layout is.
struct SubjectForm {
    bool wide = false;     // a u64 terminal port
    bool extended = false; // a typed address
};

// Other token ids give nullopt, so length() rejects them.
std::optional<SubjectForm> subjectForm(uint8_t id)
{
    switch (id) {
    case TokenID::subject32:
    case TokenID::process32: return SubjectForm{false, false};
    case TokenID::subject64:
    case TokenID::process64: return SubjectForm{true, false};
    case TokenID::subject32Ex:
    case TokenID::process32Ex: return SubjectForm{false, true};
    case TokenID::subject64Ex:
    case TokenID::process64Ex: return SubjectForm{true, true};
    default: return std::nullopt;
    }
}

// The id, seven u32 ids, then the port.
constexpr size_t portAt = 29;

} // namespace

std::optional<TerminalAddress> TerminalAddress::fromText(std::string_view text)
{
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    const std::string terminated(text);
    std::array<uint8_t, 16> bytes{};
    std::optional<TerminalAddress> address;
    // IPv4 is tried first, with the same zeroed 16 bytes, so an IPv4 result leaves the last twelve
    // bytes zero.
    if (inet_pton(AF_INET, terminated.c_str(), bytes.data()) == 1)
        address = ofIPv4(std::span<const uint8_t, 4>(bytes.data(), 4));
    else if (inet_pton(AF_INET6, terminated.c_str(), bytes.data()) == 1) address = ofIPv6(bytes);
    // Only a text that is the address as shown names it: another spelling would show otherwise.
    if (address && address->text() != text) return std::nullopt;
    return address;
}

std::string TerminalAddress::text() const
{
    switch (type) {
    case ipv4: return formatIPv4(std::span<const uint8_t>(bytes.data(), 4));
    case ipv6: return formatIPv6(bytes);
    default: return {};
    }
}

// A none address has all-zero bytes too, but the type test keeps it from counting as unspecified.
bool TerminalAddress::isUnspecified() const
{
    return type != none && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

size_t SubjectToken::length(const uint8_t *token, size_t available)
{
    if (available == 0) return 0;
    const auto form = subjectForm(token[0]);
    if (!form) return 0;
    // The port starts after the id byte and seven u32 ids (1 + 28 = 29). A 32-bit port puts the
    // type at 33 and a 64-bit one at 37, so a plain subject32 needs 37 bytes.
    const size_t typeAt = portAt + (form->wide ? 8 : 4);
    if (!form->extended) return typeAt + 4 <= available ? typeAt + 4 : 0;
    if (typeAt + 4 > available) return 0;
    const uint32_t type = bigEndian32(token + typeAt);
    if (type != TerminalAddress::ipv4 && type != TerminalAddress::ipv6) return 0;
    // The type value equals its address's byte count (4 or 16), so it adds straight to the length.
    // For example, subject64Ex with IPv6 gives 37 + 4 + 16 = 57.
    return typeAt + 4 + type <= available ? typeAt + 4 + type : 0;
}

bool SubjectToken::isProcess(uint8_t id)
{
    return id == TokenID::process32 || id == TokenID::process64 || id == TokenID::process32Ex
           || id == TokenID::process64Ex;
}

ArgList AuditRecord::args() const
{
    const uint8_t *p = parts();
    return p ? ArgList(RecordParts::Layout(p, rawBytes())) : ArgList();
}

std::optional<uint32_t> AuditRecord::scalar(RecordParts::Flag flag) const
{
    const uint8_t *p = parts();
    if (!p || !(p[0] & flag)) return std::nullopt;
    const RecordParts::Layout layout(p, nullptr);
    // Example: with exit status, file owner and target set, asking for hasTarget masks 31 and
    // finds flags 1 and 4, so before is 2 and the value is 8 bytes in. The Layout gets null raw
    // because only the scalars are read.
    const int before = std::popcount(layout.flags & RecordParts::scalarFlags & (flag - 1u));
    return RecordParts::read32(layout.scalars + 4 * size_t(before));
}

std::optional<int32_t> AuditRecord::exitStatus() const
{
    const auto value = scalar(RecordParts::hasExitStatus);
    return value ? std::optional<int32_t>(int32_t(*value)) : std::nullopt;
}

std::optional<uint32_t> AuditRecord::fileMode() const
{
    return scalar(RecordParts::hasFileMode);
}

std::optional<uint32_t> AuditRecord::fileOwner() const
{
    return scalar(RecordParts::hasFileOwner);
}

std::optional<std::string_view> AuditRecord::decodeError() const
{
    const uint8_t *p = parts();
    if (!p || !(p[0] & RecordParts::hasDecodeError)) return std::nullopt;
    const RecordParts::Layout layout(p, rawBytes());
    // The decoding error is the single text after all five lists.
    return layout.strings[layout.first(RecordParts::listCount)];
}

std::string AuditRecord::processName() const
{
    return processImage ? std::string(lastPathComponent(*processImage)) : std::string();
}

std::vector<std::string> AuditRecord::classNames() const
{
    const AuditCatalog &catalog = AuditCatalog::shared();
    const auto it = catalog.events.find(event);
    // An event missing from the catalogue has no classes.
    return it == catalog.events.end() ? std::vector<std::string>() : it->second.classes;
}

std::string AuditRecord::detailSummary() const
{
    std::string summary;
    appendDetailSummary(summary);
    return summary;
}

void AuditRecord::appendDetailSummary(std::string &out) const
{
    detailText(*this).append(out);
}

bool AuditRecord::matches(const RecordQuery &query) const
{
    const CaseFold::Needle &needle = query.needle();

    // Read the catalogue in place: eventName() and eventDescription() would copy per record.
    const AuditCatalog &catalog = AuditCatalog::shared();
    if (const auto it = catalog.events.find(event); it != catalog.events.end()) {
        if (needle.foundIn(it->second.name) || needle.foundIn(it->second.description)) return true;
    } else if (needle.foundIn(catalog.eventName(event)) || needle.foundIn(catalog.eventDescription(event))) {
        return true;
    }

    if (processImage && needle.foundIn(*processImage)) return true;
    // Paths, texts, exec arguments and sockets come one after another in the parts: one pass.
    if (const uint8_t *p = parts()) {
        const RecordParts::Layout layout(p, rawBytes());
        // Only the lists before args are searched, so argument names and the decoding error never
        // match.
        const StringList searched(layout.strings, 0, layout.first(RecordParts::args));
        if (anyContains(searched, needle)) return true;
    }
    if (const auto identity = this->identity();
        identity && (needle.foundIn(identity->signingID) || needle.foundIn(identity->teamID)))
        return true;

    const std::optional<SubjectInfo> subject = this->subject();
    if (!subject) return false;
    char pid[16];
    // Sixteen characters hold any u32 in decimal. The pid must equal the whole query text, not
    // just a part of it.
    const auto written = std::to_chars(pid, pid + sizeof pid, subject->pid);
    if (query.text() == std::string_view(pid, static_cast<size_t>(written.ptr - pid))) return true;
    // The user names come last: they may reach the system's user database.
    UserResolver &users = UserResolver::shared();
    for (uint32_t uid : {subject->auid, subject->euid}) {
        // Unset ids have no user to name.
        if (uid == unsetID) continue;
        if (query.userMatches(uid, [&] {
                // The name is looked up only when userMatches calls this lambda.
                const std::optional<std::string> name = users.name(uid);
                return name && needle.foundIn(*name);
            }))
            return true;
    }
    return false;
}
