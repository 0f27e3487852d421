/*
 * Helpers that the Sources table and its detail pane share. They give a source's kind and
 * integrity symbols, the integrity text, the line for one parse issue, whether the note for an
 * unterminated trail applies, and the ids of the records read from one source.
 */
#include "Views/Sources/SourceRows.h"

#include "Views/Kit/Formatters.h"
#include "Views/Kit/SymbolNames.h"

#include <algorithm>
#include <array>

const char *sourceKindSymbol(TrailSource::Kind kind)
{
    // The array's order must follow the Kind enumeration, because the kind's integer value picks
    // the entry.
    constexpr std::array<const char *, 4> symbols = {Symbol::doc, Symbol::lockShield, Symbol::testTube2,
                                                     Symbol::dotRadioWavesLeftAndRight};
    return symbols[static_cast<size_t>(kind)];
}

QString integrityText(const TrailSource &source)
{
    if (source.issues.empty()) return QStringLiteral("Clean");
    // Counts total(), not only the kept issues, so the text can exceed what the detail pane lists.
    // For example, 3 issues gives "3 issue(s)".
    return QStringLiteral("%1 issue(s)").arg(Format::count(int64_t(source.issues.total())));
}

const char *integritySymbol(const TrailSource &source)
{
    return source.issues.empty() ? Symbol::checkmarkSeal : Symbol::exclamationMarkTriangle;
}

QString issueLine(const ParseIssue &issue)
{
    // Offsets past 4 GiB keep all their digits; eight is the minimum, not a cut.
    return QStringLiteral("offset 0x%1  ").arg(quint64(issue.offset), 8, 16, QLatin1Char('0'))
           + QString::fromStdString(issue.message);
}

bool showsNotTerminatedNote(const TrailSource &source)
{
    // The note applies only to a source with exactly one file token, and only when that token ends
    // in ".not_terminated".
    if (source.fileTokens.size() >= 2) return false;
    return std::any_of(source.fileTokens.begin(), source.fileTokens.end(),
                       [](const std::string &name) { return name.ends_with(".not_terminated"); });
}

std::vector<int64_t> recordIDsOfSource(std::span<const AuditRecord> records, int64_t sourceID)
{
    std::vector<int64_t> ids;
    // A linear scan over all records; the ids come back in the records' order.
    for (const AuditRecord &r : records)
        if (r.source == sourceID) ids.push_back(r.id);
    return ids;
}
