/*
 * Filters, sorts and indexes findings for the findings table, with no state of its own. table() is
 * the entry point: from a shared snapshot it builds the kept row positions through rows(), the
 * tactic chips through categorySummary(), and two id-sorted vectors of pairs. Table::finding and
 * Table::rowOf binary-search those vectors, so both lookups depend on the sort done in table().
 * The remaining functions format the count text and decide what the search becomes after a chip is
 * clicked.
 */
#include "Views/Findings/FindingsRows.h"

#include "Engine/BSM/CaseFold.h"
#include "Engine/Record/JoinedText.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/TextRanks.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace FindingsRows {

namespace {

// Only rule, summary, tactic and technique are searched; the user and the explanation are not.
bool searchFinds(const Finding &finding, const CaseFold::Needle &needle)
{
    return needle.foundIn(finding.rule) || needle.foundIn(finding.summary) || needle.foundIn(finding.category)
           || needle.foundIn(finding.technique);
}

} // namespace

// Severity is compared by its raw value. The user key builds a collator for the current locale on
// every call, which is why rows() does not use this function for user sorts. The final false is
// reached only for a key the switch does not list.
bool less(const Finding &a, const Finding &b, SortKey key)
{
    switch (key) {
    case SortKey::severity: return rawValue(a.severity) < rawValue(b.severity);
    case SortKey::time: return a.time < b.time;
    case SortKey::rule: return a.rule < b.rule;
    case SortKey::category: return a.category < b.category;
    case SortKey::summary: return a.summary < b.summary;
    case SortKey::user: {
        QCollator collator{QLocale()};
        return collator.compare(QString::fromStdString(a.user), QString::fromStdString(b.user)) < 0;
    }
    }
    return false;
}

// Returns positions into findings rather than copies: first those at or above the minimum that
// match the search, then sorted by the order's key and direction.
std::vector<uint32_t> rows(const std::vector<Finding> &findings, Severity minimum, const QString &search,
                           SortOrder order)
{
    const std::string query = search.toStdString();
    const CaseFold::Needle needle(query);
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding &finding = findings[i];
        // For example, under a minimum whose raw value is 2, a finding with raw value 1 is dropped
        // and one with raw value 2 is kept.
        if (rawValue(finding.severity) < rawValue(minimum)) continue;
        // An empty search skips the needle entirely, so every finding that passes the severity
        // check is kept.
        if (!query.empty() && !searchFinds(finding, needle)) continue;
        kept.push_back(uint32_t(i));
    }
    if (order.key == SortKey::user) {
        // One collator for the whole sort; making one per comparison is slow.
        QCollator collator{QLocale()};
        // The user strings are indexed by position in findings; only kept positions are filled,
        // and only those are ever compared.
        std::vector<QString> users(findings.size());
        for (uint32_t i : kept) users[i] = QString::fromStdString(findings[i].user);
        std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) {
            const int c = collator.compare(users[a], users[b]);
            // Descending flips the comparison instead of reversing the result, so with stable_sort
            // equal users stay in snapshot order in both directions.
            return order.ascending ? c < 0 : c > 0;
        });
    } else if (order.key == SortKey::rule || order.key == SortKey::category || order.key == SortKey::summary) {
        // Ranked where the texts lie: a summary of a megabyte costs its first bytes.
        const auto field = order.key == SortKey::rule       ? &Finding::rule
                           : order.key == SortKey::category ? &Finding::category
                                                            : &Finding::summary;
        sortByText(kept, order.ascending, [&](uint32_t i) { return JoinedText(findings[i].*field); });
    } else {
        // Severity and time end up here; descending swaps the arguments, so ties keep snapshot
        // order in both directions.
        std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) {
            return order.ascending ? less(findings[a], findings[b], order.key)
                                   : less(findings[b], findings[a], order.key);
        });
    }
    return kept;
}

// Counts findings per tactic at or above the minimum; the search is not applied, so the chips stay
// the same while a search is active.
std::vector<CategoryCount> categorySummary(const std::vector<Finding> &findings, Severity minimum)
{
    std::vector<CategoryCount> chips;
    std::unordered_map<std::string, size_t> slot;
    for (const Finding &finding : findings) {
        if (rawValue(finding.severity) < rawValue(minimum)) continue;
        // The slot is recorded only the first time a tactic is seen. For example, the tactics A,
        // B, A give slots A→0 and B→1 and counts 2 and 1.
        const auto [it, added] = slot.try_emplace(std::string(finding.category), chips.size());
        if (added) chips.push_back({QString::fromUtf8(finding.category.str()), 0});
        ++chips[it->second].count;
    }
    // Equal counts have no order of their own; a stable sort keeps first appearance.
    std::stable_sort(chips.begin(), chips.end(),
                     [](const CategoryCount &a, const CategoryCount &b) { return a.count > b.count; });
    return chips;
}

QString countText(int64_t shown, int64_t total)
{
    return Format::count(shown) + QStringLiteral(" of ") + Format::count(total) + QStringLiteral(" findings");
}

// Clicking the chip that matches the search clears it; any other chip replaces the search. For
// example, with search "Execution", a click on "Execution" gives an empty search and a click on
// "Persistence" gives "Persistence".
QString searchAfterChipClick(const QString &search, const QString &category)
{
    return search == category ? QString() : category;
}

// The returned pointer points into the table's own snapshot and is valid only while that snapshot
// is alive.
const Finding *Table::finding(const Uuid &id) const
{
    const auto found = std::lower_bound(positionByID.begin(), positionByID.end(), id,
                                        [](const std::pair<Uuid, uint32_t> &entry, const Uuid &key) {
                                            return entry.first < key;
                                        });
    // lower_bound gives the first entry not less than id, so equality must be checked; the pointer
    // is null for an id not in the snapshot.
    return found != positionByID.end() && found->first == id ? &(*findings)[found->second] : nullptr;
}

// Works like finding(), but only rows that passed the filters are listed, so a filtered-out id
// gives -1.
int Table::rowOf(const Uuid &id) const
{
    const auto found = std::lower_bound(rowByID.begin(), rowByID.end(), id,
                                        [](const std::pair<Uuid, int32_t> &entry, const Uuid &key) {
                                            return entry.first < key;
                                        });
    return found != rowByID.end() && found->first == id ? found->second : -1;
}

Table table(FindingsSnapshot findings, Severity minimum, const QString &search, SortOrder order)
{
    Table t;
    // A null snapshot becomes an empty vector, so findings is never null and callers can
    // dereference it without checking.
    t.findings = findings ? std::move(findings) : std::make_shared<const std::vector<Finding>>();
    const std::vector<Finding> &all = *t.findings;
    t.rows = rows(all, minimum, search, order);
    t.chips = categorySummary(all, minimum);
    t.positionByID.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) t.positionByID.emplace_back(all[i].id, uint32_t(i));
    // The pairs sort by id and then by position, so if ids repeat, the lookups find the lowest
    // position.
    std::sort(t.positionByID.begin(), t.positionByID.end());
    t.rowByID.reserve(t.rows.size());
    // Row numbers follow the sorted order of rows, so rowOf answers with the row a view shows.
    for (size_t row = 0; row < t.rows.size(); ++row) t.rowByID.emplace_back(all[t.rows[row]].id, int32_t(row));
    std::sort(t.rowByID.begin(), t.rowByID.end());
    return t;
}

} // namespace FindingsRows
