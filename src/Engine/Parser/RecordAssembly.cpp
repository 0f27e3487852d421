#include "Engine/Parser/RecordAssembly.h"

#include "Engine/BSM/UTF8.h"
#include "Engine/Parser/TokenReuse.h"
#include "Engine/Record/RecordBuilder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

namespace {

std::string endpoint(const std::string &address, uint16_t port)
{
    std::string text;
    text.reserve(address.size() + 6);
    text += address;
    text += ':';
    text += std::to_string(port);
    return text;
}

// What each kind of token contributes to the record it belongs to.
struct RecordEffects {
    AuditRecord &fields;
    RecordBuilder &record;
    TokenReuse *reuse;
    std::string_view tokenBytes;

    // Read in place before the decoder sees them; were the two ever to differ, the decoder's
    // value is kept as a value.
    void operator()(Payload::Subject &&p) { record.setSubject(p.info); }
    void operator()(Payload::Process &&p) { record.setTarget(p.info); }
    void operator()(Payload::ReturnValue &&p)
    {
        fields.returnStatus = p.status;
        fields.returnValue = static_cast<int64_t>(p.value);
    }
    // The token's own bytes at `at` when they are the decoded text as it is, so the record keeps a
    // view rather than a copy; otherwise the text.
    std::string_view asInToken(std::string_view text, size_t at) const
    {
        const std::string_view there = at <= tokenBytes.size() ? tokenBytes.substr(at, text.size())
                                                               : std::string_view();
        return there == text ? there : text;
    }
    // Path and text tokens: id, u16 length, the characters.
    void operator()(Payload::Path &&p) { record.addPath(asInToken(p.path, 3)); }
    void operator()(Payload::Text &&p) { record.addText(asInToken(p.text, 3)); }
    // Argument tokens: id, number, a u32 or u64 value, u16 length, the name.
    void operator()(Payload::Arg &&p)
    {
        const size_t nameAt = tokenBytes.front() == TokenID::arg64 ? 12 : 8;
        record.addArg(p.arg.number, p.arg.value, asInToken(p.arg.name, nameAt));
    }
    void operator()(Payload::Attr &&p)
    {
        if (!record.hasFile()) record.setFile(p.mode, p.uid);
    }
    // Exec arguments: id, u32 count, then each argument ended by a NUL.
    void operator()(Payload::ExecArgs &&p)
    {
        record.clearExecArgs();
        size_t at = 5;
        for (const std::string &arg : p.args) {
            const std::string_view kept = asInToken(arg, at);
            record.addExecArg(kept);
            // Past a text that differs from its bytes the next one's place is unknown.
            at = kept.data() == arg.data() ? tokenBytes.size() + 1 : at + arg.size() + 1;
        }
    }
    void operator()(Payload::Exit &&p) { record.setExitStatus(static_cast<int32_t>(p.status)); }
    void operator()(Payload::Identity &&p)
    {
        const uint32_t index = record.setIdentity(p.identity);
        if (reuse) reuse->identities.add(tokenBytes, index);
    }
    void operator()(Payload::InAddr &&p) { record.addSocket(p.address); }
    void operator()(Payload::SocketInet &&p)
    {
        if (p.address.find(':') != std::string::npos) record.addSocket("[" + p.address + "]:" + std::to_string(p.port));
        else record.addSocket(endpoint(p.address, p.port));
    }
    void operator()(Payload::SocketUnix &&p) { record.addSocket(p.path); }
    void operator()(Payload::Socket &&p)
    {
        const bool remoteUnset = p.remoteAddress == "0.0.0.0" || p.remoteAddress == "::";
        record.addSocket(remoteUnset ? endpoint(p.localAddress, p.localPort) : endpoint(p.remoteAddress, p.remotePort));
    }
    template <typename Other>
    void operator()(Other &&)
    {}
};

// Exec argument lists up to this long may be read in place; longer ones take the decoder's path,
// whose checkpoints let a load stop inside a token of millions.
constexpr uint32_t maximumArgumentsInPlace = 4096;

// Path, text, argument and exec argument tokens whose texts are well-formed UTF-8 end up in the
// record as views of their own bytes: those are read straight from the bytes, with no strings
// made on the way, since most tokens of a trail are such. `rest` runs from the token's id to the
// end of the record. Returns the token's length, or 0 when it must be decoded as any other: a
// text to mend, a token cut short, a list too long, or another kind of token.
int64_t textsInPlace(uint8_t id, std::string_view rest, RecordBuilder &builder)
{
    const auto *p = reinterpret_cast<const uint8_t *>(rest.data());
    const size_t size = rest.size();
    // The text of `length` bytes at `at` without its trailing NULs, if it is well-formed.
    const auto text = [&](size_t at, size_t length) -> std::optional<std::string_view> {
        while (length > 0 && p[at + length - 1] == 0) --length;
        if (!UTF8::isValid(p + at, length)) return std::nullopt;
        return rest.substr(at, length);
    };
    switch (id) {
    case TokenID::path:
    case TokenID::xatPath:
    case TokenID::text: {
        // id, u16 length, the characters
        if (size < 3) return 0;
        const size_t length = bigEndian16(p + 1);
        if (3 + length > size) return 0;
        const auto kept = text(3, length);
        if (!kept) return 0;
        if (id == TokenID::text) builder.addText(*kept);
        else builder.addPath(*kept);
        return int64_t(3 + length);
    }
    case TokenID::arg32:
    case TokenID::arg64: {
        // id, number, a u32 or u64 value, u16 length, the name
        const size_t nameAt = id == TokenID::arg64 ? 12 : 8;
        if (size < nameAt) return 0;
        const size_t length = bigEndian16(p + nameAt - 2);
        if (nameAt + length > size) return 0;
        const auto name = text(nameAt, length);
        if (!name) return 0;
        builder.addArg(p[1], id == TokenID::arg64 ? bigEndian64(p + 2) : bigEndian32(p + 2), *name);
        return int64_t(nameAt + length);
    }
    case TokenID::execArgs: {
        // id, u32 count, then each argument ended by a NUL: all of them checked before any is kept
        if (size < 5) return 0;
        const uint32_t count = bigEndian32(p + 1);
        if (count > maximumArgumentsInPlace) return 0;
        size_t at = 5;
        for (uint32_t i = 0; i < count; ++i) {
            const void *nul = at < size ? std::memchr(p + at, 0, size - at) : nullptr;
            if (!nul) return 0;
            const size_t length = size_t(static_cast<const uint8_t *>(nul) - (p + at));
            if (!UTF8::isValid(p + at, length)) return 0;
            at += length + 1;
        }
        builder.clearExecArgs();
        for (size_t i = 0, from = 5; i < count; ++i) {
            const size_t length = std::strlen(rest.data() + from);
            builder.addExecArg(rest.substr(from, length));
            from += length + 1;
        }
        return int64_t(at);
    }
    default: return 0;
    }
}

} // namespace

namespace RecordAssembly {

Built buildRecord(AuditRecord &record, RecordBuilder &builder, const uint8_t *buffer, size_t offset, size_t size,
                  int64_t id, int64_t source, TokenReuse *tokens)
{
    const std::span<const uint8_t> bytes(buffer + offset, size);
    const auto *base = reinterpret_cast<const char *>(bytes.data());
    bool started = false;
    uint32_t tokenCount = 0;
    const std::string_view all(base, bytes.size());
    auto reuse = [&](uint8_t id, int64_t at) -> int64_t {
        if (!started) return 0;
        if (const int64_t length = textsInPlace(id, all.substr(static_cast<size_t>(at)), builder)) {
            ++tokenCount;
            return length;
        }
        if (const size_t length = SubjectToken::length(bytes.data() + at, bytes.size() - size_t(at))) {
            const uint8_t *token = bytes.data() + at;
            bool met = false;
            SubjectCache::Entry *entry = tokens ? &tokens->subjects.find(token, length, met) : nullptr;
            if (met && entry->kept == SubjectCache::notKept)
                entry->kept = builder.keepSubject(SubjectToken::read(token));
            const bool process = SubjectToken::isProcess(id);
            if (met) process ? builder.useTarget(entry->kept) : builder.useSubject(entry->kept);
            else process ? builder.targetAt(size_t(at)) : builder.subjectAt(size_t(at));
            ++tokenCount;
            return static_cast<int64_t>(length);
        }
        if (!tokens) return 0;
        if (id == TokenID::identity) {
            const auto *entry = tokens->identities.find(all.substr(static_cast<size_t>(at)));
            if (!entry) return 0;
            builder.useIdentity(entry->identity);
            ++tokenCount;
            return static_cast<int64_t>(entry->bytes.size());
        }
        return 0;
    };
    int64_t trailerEnd = 0;
    auto error = forEachToken(bytes, reuse, [&](uint8_t tokenID, int64_t at, int64_t length, TokenPayload &&payload) {
        if (tokenID == TokenID::trailer) trailerEnd = at + length;
        if (!started) {
            const auto *header = std::get_if<Payload::Header>(&payload);
            if (!header) return false;
            started = true;
            record.id = id;
            record.source = int32_t(source);
            record.event = header->event;
            record.modifier = header->modifier;
            record.time = header->time;
        } else {
            const std::string_view tokenBytes(base + at, static_cast<size_t>(length));
            std::visit(RecordEffects{record, builder, tokens, tokenBytes}, std::move(payload));
        }
        ++tokenCount;
        return true;
    });
    if (!started) {
        builder.discard();
        return {};
    }
    record.tokenCount = std::min(tokenCount, AuditRecord::maximumTokenCount);
    if (error) builder.setDecodeError(*error);
    builder.finish(record, offset, size);
    // A walk that failed never reached a trailer, so its error already speaks for the rest.
    const bool hidesBytes = trailerEnd > 0 && size_t(trailerEnd) < size;
    return {true, hidesBytes ? size_t(trailerEnd) : 0};
}

} // namespace RecordAssembly
