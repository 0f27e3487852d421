/*
 * Joins pieces of text into one string without copying them. It holds up to maxRuns runs, each a
 * single view, a list of views joined by a separator, or a short literal kept inside the object,
 * with a `between` string before every run but the first. Reads walk the pieces from an offset
 * through forEachPiece, so appending a slice, comparing and searching copy only bounded windows.
 */
#include "Engine/Record/JoinedText.h"

#include "Engine/BSM/CaseFold.h"

#include <algorithm>
#include <charconv>

JoinedText::JoinedText(std::string_view text)
{
    // Even an empty text becomes a run, of size zero, while an empty list in the other constructor
    // adds none.
    addRun(text, {});
}

JoinedText::JoinedText(StringList items, std::string_view separator)
{
    addRun(items, separator, {});
}

void JoinedText::add(Run run)
{
    // Runs past maxRuns are dropped without notice, so the text ends after the last run that fit.
    if (m_runCount == maxRuns) return;
    // The first run kept takes no leading separator even when given one, since any list added
    // before it was empty and added nothing.
    if (m_runCount == 0) run.between = {};
    run.start = m_size;
    // A run's size counts its leading separator, so its start plus its size is where the next run
    // begins.
    run.size += run.between.size();
    m_size += run.size;
    m_runs[m_runCount++] = run;
}

void JoinedText::addRun(StringList items, std::string_view separator, std::string_view between)
{
    if (items.empty()) return;
    Run run;
    run.items = items;
    run.separator = separator;
    run.between = between;
    run.size = itemStart(run, items.size() - 1) + items.back().size();
    add(run);
}

void JoinedText::addRun(std::string_view text, std::string_view between)
{
    Run run;
    run.single = text;
    run.between = between;
    run.size = text.size();
    add(run);
}

void JoinedText::addLiteral(std::string_view text, std::string_view between)
{
    // Longer literals are cut at maxLiteral bytes and copied into the object's own buffer.
    m_literalSize = std::min(text.size(), maxLiteral);
    std::copy_n(text.begin(), m_literalSize, m_literal.begin());
    Run run;
    run.literal = true;
    run.between = between;
    run.size = m_literalSize;
    add(run);
}

void JoinedText::append(std::string &out, size_t offset, size_t length) const
{
    if (offset >= m_size || length == 0) return;
    // An offset at or past the end, or a zero length, appends nothing; a length reaching past the
    // end is cut to what remains.
    length = std::min(length, m_size - offset);
    out.reserve(out.size() + length);
    forEachPiece(offset, [&](std::string_view piece) {
        const size_t take = std::min(piece.size(), length);
        out.append(piece.data(), take);
        length -= take;
        // Returning false stops the walk once the requested length has been taken.
        return length > 0;
    });
}

std::string JoinedText::toString() const
{
    std::string text;
    append(text);
    return text;
}

int JoinedText::compare(const JoinedText &other, size_t from) const
{
    // A window of each at a time: nothing is copied but the windows.
    constexpr size_t window = 16384;
    thread_local std::string mine, theirs;
    for (size_t at = from;; at += window) {
        mine.clear();
        theirs.clear();
        append(mine, at, window);
        other.append(theirs, at, window);
        if (const int c = std::string_view(mine).compare(theirs)) return c;
        // Equal windows shorter than a full window mean both texts ended together, so they are
        // equal from `from` on; a full window means more may follow.
        if (mine.size() < window) return 0;
    }
}

bool JoinedText::contains(const CaseFold::Needle &needle) const
{
    if (needle.size() == 0) return false;
    // A match spans at most as many code points as the folded query has bytes, and a code point
    // at most four bytes: windows that overlap by that much miss none.
    const size_t overlap = 4 * needle.size();
    // A 10-byte needle gives an overlap of 40 and a 65536-byte window; only needles over 4096
    // bytes widen the window.
    const size_t window = std::max<size_t>(65536, 4 * overlap);
    thread_local std::string text;
    for (size_t at = 0; at < m_size;) {
        text.clear();
        append(text, at, window);
        if (needle.foundIn(text)) return true;
        if (at + text.size() >= m_size) break;
        // The next window starts on a code point, so it decodes as the whole text does there.
        size_t next = text.size() - overlap;
        while (next > 0 && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) --next;
        // Moving at least one byte guarantees progress even if no code point start is found.
        at += std::max<size_t>(next, 1);
    }
    return false;
}

JoinedText detailText(const AuditRecord &record)
{
    const StringList execArgs = record.execArgs();
    // Exec arguments, when present, are the whole detail, joined by spaces. Otherwise paths,
    // sockets and texts follow each other, with two spaces between whichever are present.
    if (!execArgs.empty()) return JoinedText(execArgs, " ");
    JoinedText text;
    constexpr std::string_view between = "  ";
    text.addRun(record.paths(), " \u2192 ", between);
    text.addRun(record.sockets(), ", ", between);
    if (!record.texts().empty()) {
        text.addRun(record.texts(), " \u00B7 ", between);
    } else if (const std::optional<SubjectInfo> target = record.target();
               record.paths().empty() && record.sockets().empty() && target) {
        // Only a record with no paths, sockets or texts but a target gets this literal: the
        // prefix, then the pid in decimal written by to_chars into the same stack buffer.
        char literal[JoinedText::maxLiteral] = "target pid ";
        const size_t prefix = std::char_traits<char>::length(literal);
        const auto written = std::to_chars(literal + prefix, literal + sizeof literal, target->pid);
        text.addLiteral(std::string_view(literal, size_t(written.ptr - literal)), between);
    }
    return text;
}
