/*
 * Encodes the variable parts of audit records (texts, arguments and optional scalars) into blocks
 * held by storage that a trail's records share. For one record, callers add parts; each text is
 * kept as an offset into the trail's bytes when it lies there, else copied into a pending
 * character buffer. finish lays out one parts blob for the record, stores its block and offset as
 * a 64-bit location, and clears the pending state so the builder can take the next record. trim
 * gives back the unused tail of the last block once building ends. Identities and subjects go into
 * tables in the storage that records refer to by index.
 */
#include "Engine/Record/RecordBuilder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Blocks big enough that allocating them costs nothing per record, small enough that the unused
// end of the last one wastes little; the largest are two huge pages, and the unused end of the
// last is given back in place.
constexpr size_t smallestBlock = 256;
constexpr size_t largestBlock = 2 * Memory::hugePage;

// Writes in host byte order with no alignment needed and moves the cursor past the four bytes.
void write32(uint8_t *&p, uint32_t value)
{
    std::memcpy(p, &value, sizeof value);
    p += sizeof value;
}

} // namespace

// Expecting 3000 bytes of records gives blocks of 1000 bytes; expecting 600 gives 200, raised to
// the 256-byte minimum.
RecordBuilder::RecordBuilder(TrailBytes bytes, size_t expectedBytes)
    : m_storage(new RecordStorage)
    // Parts take a quarter to a third of what the records' bytes do. A block larger than its parts
    // need would be cleared in huge pages to the end of the last one touched.
    , m_blockSize(std::clamp(expectedBytes / 3, smallestBlock, largestBlock))
{
    // A block mapped on its own takes whole huge pages, which its last bytes would otherwise miss.
    if (m_blockSize >= Memory::largeBuffer)
        m_blockSize = (m_blockSize + Memory::hugePage - 1) / Memory::hugePage * Memory::hugePage;
    m_storage->m_bytes = std::move(bytes);
}

RecordBuilder::Pending RecordBuilder::keep(std::string_view text)
{
    // An empty text, or a builder without trail bytes, falls through to the copy, which for an
    // empty text appends nothing.
    if (const TrailBuffer *buffer = m_storage->m_bytes.get(); buffer && !text.empty()) {
        const auto at = reinterpret_cast<uintptr_t>(text.data());
        const auto begin = reinterpret_cast<uintptr_t>(buffer->data());
        // The range test subtracts instead of adding, so it cannot overflow for a view near the
        // top of the address space.
        if (at >= begin && at - begin <= buffer->size() && text.size() <= buffer->size() - (at - begin))
            return {size_t(at - begin), uint32_t(text.size()), true};
    }
    // A copied text is kept by offset into m_chars, not by pointer, since later appends may move
    // the characters.
    const Pending pending{m_chars.size(), uint32_t(text.size()), false};
    m_chars.append(text);
    return pending;
}

void RecordBuilder::addText(RecordParts::List list, std::string_view text)
{
    m_lists[list].push_back(keep(text));
}

void RecordBuilder::addArg(uint8_t number, uint64_t value, std::string_view name)
{
    m_args.push_back({number, value, keep(name)});
}

void RecordBuilder::setExecArgs(const std::vector<std::string> &args)
{
    // Replaces any exec arguments added before.
    clearExecArgs();
    for (const std::string &arg : args) addExecArg(arg);
}

uint32_t RecordBuilder::setIdentity(const SigningIdentity &identity)
{
    // An identity is a 32-bit signer type, three cumulative end offsets and the signing ID, team
    // ID and cdhash characters back to back; for "ab", "" and "xyz" the ends are 2, 2 and 5, and
    // the whole takes 21 bytes.
    const std::string_view texts[] = {identity.signingID, identity.teamID, identity.cdhash};
    size_t characters = 0;
    for (const std::string_view text : texts) characters += text.size();
    uint64_t location = 0;
    uint8_t *p = allocate(16 + characters, location);
    write32(p, identity.signerType);
    // p now points at the three ends; the characters follow them.
    uint8_t *chars = p + 12;
    uint32_t end = 0;
    for (const std::string_view text : texts) {
        // An empty text is skipped because its data pointer may be null.
        if (!text.empty()) std::memcpy(chars + end, text.data(), text.size());
        end += uint32_t(text.size());
        write32(p, end);
    }
    // The identity is written to storage at once, not at finish, and stays in the table even if
    // the record is discarded; the record keeps only its index.
    m_storage->m_identities.push_back(location);
    m_identity = uint32_t(m_storage->m_identities.size() - 1);
    return m_identity;
}

void RecordBuilder::setFile(std::optional<uint32_t> mode, std::optional<uint32_t> owner)
{
    m_fileMode = mode;
    m_fileOwner = owner;
}

void RecordBuilder::setDecodeError(std::string_view error)
{
    m_decodeError = keep(error);
}

uint32_t RecordBuilder::keepSubject(const SubjectInfo &subject)
{
    m_storage->m_subjects.push_back(subject);
    // The returned value is the table index with AuditRecord::subjectInTable set in it.
    return uint32_t(m_storage->m_subjects.size() - 1) | AuditRecord::subjectInTable;
}

uint8_t *RecordBuilder::allocate(size_t size, uint64_t &location)
{
    // Their fields are read with memcpy, so parts need no alignment.
    const size_t start = m_blockUsed;
    // A part larger than the block size gets a block of exactly its own size; any space left in
    // the previous block stays unused.
    if (m_storage->m_blocks.empty() || start + size > m_blockCapacity) {
        m_blockCapacity = std::max(size, m_blockSize);
        m_storage->m_blocks.emplace_back(m_blockCapacity);
        m_blockUsed = size;
        // The block index goes in the high 32 bits and the offset within the block in the low 32;
        // a part that opens a block sits at offset 0.
        location = uint64_t(m_storage->m_blocks.size() - 1) << 32;
        return m_storage->m_blocks.back().get();
    }
    m_blockUsed = start + size;
    location = (uint64_t(m_storage->m_blocks.size() - 1) << 32) | start;
    return m_storage->m_blocks.back().get() + start;
}

void RecordBuilder::finish(AuditRecord &record, size_t rawOffset, size_t rawSize)
{
    record.m_storage = m_handle;
    // The raw offset sits above rawSizeBits and the size below, so rawSize must fit in rawSizeBits
    // bits.
    record.m_raw = uint64_t(rawOffset) << AuditRecord::rawSizeBits | rawSize;
    record.m_subject = m_subject;

    // A view into the buffer stays a view only inside the record's own bytes, which is all a
    // record's reader can reach.
    const auto inRecord = [&](const Pending &text) {
        // With rawOffset 100 and rawSize 50, a view at offset 120 of length 30 ends at 150 and
        // stays a view; one of length 31 is copied.
        return text.inBuffer && text.offset >= rawOffset && text.offset - rawOffset + text.length <= rawSize;
    };
    // This counts every entry of the ends and starts arrays: each list item, each argument name
    // and the decode error.
    size_t texts = m_args.size() + (m_decodeError ? 1 : 0);
    size_t characters = 0;
    bool narrow = true;
    const auto count = [&](RecordParts::List list) {
        return list == RecordParts::args ? m_args.size() : m_lists[list].size();
    };
    const auto copied = [&](const Pending &text) { return inRecord(text) ? 0 : text.length; };
    // The record is narrow only when each list's count is within its narrowLimit, so the counts
    // fit in three header bytes.
    for (uint32_t l = 0; l < RecordParts::listCount; ++l)
        narrow = narrow && count(RecordParts::List(l)) <= RecordParts::narrowLimit[l];
    for (const auto &list : m_lists) {
        texts += list.size();
        for (const Pending &text : list) characters += copied(text);
    }
    for (const PendingArg &arg : m_args) characters += copied(arg.name);
    if (m_decodeError) characters += copied(*m_decodeError);
    const uint8_t flags = (m_exitStatus ? RecordParts::hasExitStatus : 0) | (m_fileMode ? RecordParts::hasFileMode : 0)
                          | (m_fileOwner ? RecordParts::hasFileOwner : 0)
                          | (m_decodeError ? RecordParts::hasDecodeError : 0) | (narrow ? 0 : RecordParts::wide)
                          | (m_target != UINT32_MAX ? RecordParts::hasTarget : 0)
                          | (m_identity != UINT32_MAX ? RecordParts::hasIdentity : 0);

    if (texts == 0 && flags == 0) {
        record.m_parts = AuditRecord::noParts;
    } else {
        const size_t header = narrow ? 4 : 4 + 4 * RecordParts::listCount;
        const size_t scalars = 4 * size_t(std::popcount(flags & RecordParts::scalarFlags));
        // Two paths and one argument, narrow and with no scalars, need 4 + 8 × 3 + 9 × 1 bytes
        // plus the copied characters.
        const size_t size = header + scalars + 8 * texts + 9 * m_args.size() + characters;
        uint8_t *p = allocate(size, record.m_parts);

        p[0] = flags;
        if (narrow) {
            // Paths and texts share byte 1 as low and high nibble, sockets and arguments share
            // byte 2, and exec arguments fill byte 3.
            p[1] = uint8_t(count(RecordParts::paths) | count(RecordParts::texts) << 4);
            p[2] = uint8_t(count(RecordParts::sockets) | count(RecordParts::args) << 4);
            p[3] = uint8_t(count(RecordParts::execArgs));
            p += 4;
        } else {
            // A wide header leaves the three count bytes zero and follows them with a 32-bit count
            // for each list.
            p[1] = p[2] = p[3] = 0;
            p += 4;
            for (uint32_t l = 0; l < RecordParts::listCount; ++l) write32(p, uint32_t(count(RecordParts::List(l))));
        }
        // Each scalar takes four bytes, only when its flag is set, in this fixed order.
        if (m_exitStatus) write32(p, uint32_t(*m_exitStatus));
        if (m_fileMode) write32(p, *m_fileMode);
        if (m_fileOwner) write32(p, *m_fileOwner);
        if (m_target != UINT32_MAX) write32(p, m_target);
        if (m_identity != UINT32_MAX) write32(p, m_identity);

        // The ends array, then the starts array, the 8-byte argument values, the 1-byte argument
        // numbers and the copied characters follow one another in this order.
        uint8_t *ends = p;
        uint8_t *starts = ends + 4 * texts;
        uint8_t *values = starts + 4 * texts;
        uint8_t *numbers = values + 8 * m_args.size();
        uint8_t *chars = numbers + m_args.size();
        const uint8_t *buffer = m_storage->bytes();
        uint32_t end = 0, at = 0;
        const auto place = [&](const Pending &text) {
            // Ends are cumulative over every text, kept as a view or copied, so a text's length is
            // its end minus the one before.
            end += text.length;
            write32(ends, end);
            if (inRecord(text)) {
                write32(starts, uint32_t(text.offset - rawOffset));
                return;
            }
            // A view that strays outside the record is copied like any other text.
            const uint8_t *from = text.inBuffer ? buffer + text.offset
                                                : reinterpret_cast<const uint8_t *>(m_chars.data()) + text.offset;
            if (text.length) std::memcpy(chars + at, from, text.length);
            // A copied text's start carries inRun, which tells it from an offset into the record's
            // raw bytes.
            write32(starts, at | RecordParts::inRun);
            at += text.length;
        };
        // Texts are placed in the order they were counted: the lists, then argument names, then
        // the decode error.
        for (const auto &list : m_lists)
            for (const Pending &text : list) place(text);
        for (const PendingArg &arg : m_args) place(arg.name);
        if (m_decodeError) place(*m_decodeError);
        for (const PendingArg &arg : m_args) {
            std::memcpy(values, &arg.value, 8);
            values += 8;
            *numbers++ = arg.number;
        }
    }
    // Only the pending state is cleared; the blocks and tables stay, since the record now points
    // into them.
    discard();
}

void RecordBuilder::discard()
{
    m_chars.clear();
    for (auto &list : m_lists) list.clear();
    m_args.clear();
    m_exitStatus.reset();
    m_fileMode.reset();
    m_fileOwner.reset();
    m_decodeError.reset();
    // UINT32_MAX marks no subject, target or identity for the next record.
    m_subject = m_target = m_identity = UINT32_MAX;
}

void RecordBuilder::trim() noexcept
{
    try {
        if (!m_storage->m_blocks.empty() && m_blockUsed < m_blockCapacity) {
            PartsBlock &last = m_storage->m_blocks.back();
            // The last block is shrunk in place where possible; otherwise its used bytes move into
            // a block of exactly that size.
            if (!last.shrink(m_blockUsed)) {
                PartsBlock trimmed(m_blockUsed);
                std::memcpy(trimmed.get(), last.get(), m_blockUsed);
                last = std::move(trimmed);
            }
            // With capacity equal to what is used, the next allocate opens a new block instead of
            // writing past the shrunk end.
            m_blockCapacity = m_blockUsed;
        }
        m_storage->m_subjects.shrink_to_fit();
        m_storage->m_identities.shrink_to_fit();
    } catch (const std::bad_alloc &) {
        // Untrimmed storage is only larger.
    }
}

AuditRecord RecordContent::record() const
{
    // The record gets its own copy of the raw bytes. The content's strings lie outside it, so keep
    // copies every text.
    auto bytes = std::make_shared<const TrailBuffer>(raw.begin(), raw.end());
    RecordBuilder builder(bytes, raw.size());
    AuditRecord record;
    record.id = id;
    record.source = int32_t(source);
    record.event = event;
    record.modifier = modifier;
    record.time = time;
    record.returnStatus = returnStatus;
    record.returnValue = returnValue;
    // Counts above maximumTokenCount are stored as that maximum.
    record.tokenCount = std::min(tokenCount, AuditRecord::maximumTokenCount);
    if (processImage) record.processImage = *processImage;
    for (const std::string &path : paths) builder.addPath(path);
    for (const std::string &text : texts) builder.addText(text);
    for (const std::string &socket : sockets) builder.addSocket(socket);
    for (const ArgInfo &arg : args) builder.addArg(arg.number, arg.value, arg.name);
    builder.setExecArgs(execArgs);
    if (subject) builder.setSubject(*subject);
    if (target) builder.setTarget(*target);
    if (identity) builder.setIdentity(*identity);
    if (exitStatus) builder.setExitStatus(*exitStatus);
    builder.setFile(fileMode, fileOwner);
    if (decodeError) builder.setDecodeError(*decodeError);
    // The whole buffer is this record's raw bytes, from offset 0.
    builder.finish(record, 0, raw.size());
    // This builder serves only this record, so its storage is trimmed at once.
    builder.trim();
    return record;
}

RecordContent RecordContent::of(const AuditRecord &record)
{
    RecordContent content;
    content.id = record.id;
    content.source = record.source;
    content.event = record.event;
    content.modifier = record.modifier;
    content.time = record.time;
    // Everything is copied into owned strings and vectors, so the content does not depend on the
    // record's storage.
    content.raw.assign(record.raw().begin(), record.raw().end());
    if (record.subject()) content.subject = *record.subject();
    if (record.target()) content.target = *record.target();
    content.returnStatus = record.returnStatus;
    content.returnValue = record.returnValue;
    content.paths = record.paths().toVector();
    content.texts = record.texts().toVector();
    content.args = record.args().toVector();
    content.execArgs = record.execArgs().toVector();
    content.sockets = record.sockets().toVector();
    if (const auto identity = record.identity()) content.identity = identity->toIdentity();
    content.exitStatus = record.exitStatus();
    content.fileMode = record.fileMode();
    content.fileOwner = record.fileOwner();
    content.tokenCount = record.tokenCount;
    if (const auto error = record.decodeError()) content.decodeError = std::string(*error);
    if (record.processImage) content.processImage = *record.processImage;
    return content;
}
