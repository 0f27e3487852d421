#include "Engine/Analysis/Detections.h"

#include "Engine/Analysis/RecordRules.h"
#include "Engine/Support/Memory.h"
#include "Engine/Support/Parallel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ranges>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace Detections {
namespace {

// Below this many records a part is not worth a thread. Fuzzing splits short lists too, to reach
// the joins with small inputs.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr size_t minimumPart = 4;
#else
constexpr size_t minimumPart = 16384;
#endif
constexpr double bruteForceWindow = 600;

// The account named between angle brackets in an authentication text.
std::optional<std::string> targetUser(std::string_view text)
{
    const size_t open = text.find('<');
    if (open == std::string::npos) return std::nullopt;
    const size_t close = text.find('>', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

struct FailureGroup {
    std::string origin;
    std::vector<size_t> records; // indices into the input, in input order
};

void reportBruteForce(std::span<const AuditRecord> records, const FailureGroup &group, size_t lo, size_t i,
                      std::vector<Finding> &findings, UserNames &users)
{
    const AuditRecord &last = records[group.records[i]];
    std::set<std::string> targets;
    std::vector<int64_t> ids;
    ids.reserve(i - lo + 1);
    for (size_t k = lo; k <= i; ++k) {
        const AuditRecord &record = records[group.records[k]];
        ids.push_back(record.id);
        for (const std::string_view text : record.texts())
            if (auto target = targetUser(text)) targets.insert(std::move(*target));
    }
    std::string summary = std::to_string(i - lo + 1) + "+ failed authentications from " + group.origin
                          + " within 10 minutes";
    if (!targets.empty()) {
        summary += " (targets: ";
        bool first = true;
        for (const std::string &target : targets) {
            if (!first) summary += ", ";
            summary += target;
            first = false;
        }
        summary += ")";
    }
    Finding finding = makeFinding(Rules::bruteForce, last, std::move(summary), users);
    finding.recordIDs = std::move(ids);
    findings.push_back(std::move(finding));
}

// A time that is not a number sorts after every other, so the comparison stays a strict weak
// order (which the sort needs) whatever the records hold.
bool earlier(const Finding &a, const Finding &b)
{
    if (std::isnan(a.time)) return false;
    return std::isnan(b.time) || a.time < b.time;
}

} // namespace

FindingText ruleWords(std::string_view text)
{
    if (text.empty()) return {};
    // By content, not address: a command rule's words, say, may be made again elsewhere.
    thread_local std::unordered_map<std::string_view, const std::string *> seen;
    if (const auto found = seen.find(text); found != seen.end()) return FindingText::sharing(*found->second);
    static std::mutex lock;
    // Never freed: findings may outlive every static, and no one knows which words they hold.
    static auto *const kept = new std::unordered_set<std::string>;
    const std::string *words = nullptr;
    {
        const std::scoped_lock locked(lock);
        words = &*kept->emplace(text).first;
    }
    seen.emplace(*words, words);
    return FindingText::sharing(*words);
}

std::vector<Finding> run(std::span<const AuditRecord> records, Parallel::Pool &pool)
{
    std::vector<Finding> findings;

    const size_t threads = pool.threads();
    const size_t parts = threads <= 1 ? 1 : std::clamp<size_t>(records.size() / minimumPart, 1, threads * 4);
    const auto bound = [&](size_t part) { return records.size() * part / parts; };

    // Failed authentications by origin, origins in order of first failure. The parts group their
    // own side by side, each origin in the order of its first failure there; one thread then joins
    // the parts' groups in part order, which keeps both orders of the one pass.
    std::vector<std::vector<FailureGroup>> groupsIn(parts);
    pool.forEach(parts, [&](size_t part) {
        std::unordered_map<std::string, size_t> index;
        size_t grouped = 0;
        for (size_t r = bound(part); r < bound(part + 1); ++r) {
            if (records[r].returnStatus == 0 || !inAuthenticationSet(records[r].event)) continue;
            // Each origin takes memory, and an attacker chooses how many there are.
            if ((++grouped & 4095) == 0) Parallel::checkpoint();
            std::string from = origin(records[r]);
            const auto [it, inserted] = index.try_emplace(from, groupsIn[part].size());
            if (inserted) groupsIn[part].push_back(FailureGroup{std::move(from), {}});
            groupsIn[part][it->second].records.push_back(r);
        }
    });
    std::vector<FailureGroup> groups;
    // Never grown past this: the index views the origins where they lie.
    size_t most = 0;
    for (const std::vector<FailureGroup> &part : groupsIn) most += part.size();
    groups.reserve(most);
    std::unordered_map<std::string_view, size_t> groupIndex;
    size_t joinedGroups = 0;
    for (std::vector<FailureGroup> &part : groupsIn) {
        for (FailureGroup &group : part) {
            if ((++joinedGroups & 4095) == 0) Parallel::checkpoint();
            const auto found = groupIndex.find(group.origin);
            if (found == groupIndex.end()) {
                groups.push_back(std::move(group));
                groupIndex.emplace(groups.back().origin, groups.size() - 1);
            } else {
                std::vector<size_t> &joined = groups[found->second].records;
                joined.insert(joined.end(), group.records.begin(), group.records.end());
            }
        }
        part = {};
    }

    // Brute force: the window start only moves forward, so each group is walked once.
    Origins origins;
    UserNames users;
    for (const FailureGroup &group : groups) {
        OriginHistory &history = origins[group.origin];
        history.failures = group.records.size();
        size_t lo = 0;
        std::optional<size_t> reportedEnd;
        for (size_t i = 0; i < group.records.size(); ++i) {
            const double time = records[group.records[i]].time;
            while (time - records[group.records[lo]].time > bruteForceWindow) ++lo;
            const size_t n = i - lo + 1;
            if (n >= bruteForceThreshold && (!reportedEnd || *reportedEnd < lo)) {
                reportBruteForce(records, group, lo, i, findings, users);
                reportedEnd = i;
                history.lastBurst = time;
            }
        }
    }

    // Every other rule looks at one record alone, so parts of the list are checked side by side;
    // joined in list order, their findings are those of one pass. The parts first find which
    // rules hold, then write each finding once, into its place in the one list.
    const auto bursts = std::ptrdiff_t(findings.size());
    const auto slice = [&](size_t part) { return records.subspan(bound(part), bound(part + 1) - bound(part)); };
    std::vector<std::vector<RuleHit>> hits(parts);
    pool.forEach(parts, [&](size_t part) { findHits(slice(part), origins, hits[part]); });
    std::vector<size_t> firstOf(parts);
    size_t total = findings.size();
    for (size_t part = 0; part < parts; ++part) {
        firstOf[part] = total;
        total += hits[part].size();
    }
    Parallel::checkpoint(0, (total - findings.size()) * sizeof(Finding));
    findings.reserve(total);
    Memory::prefault(findings.data(), total * sizeof(Finding), pool);
    findings.resize(total);
    pool.forEach(parts, [&](size_t part) {
        checkRecords(slice(part), origins, hits[part], findings.data() + firstOf[part]);
        hits[part] = {};
    });

    // A record's findings carry its time, so those of records in time order already are; only the
    // bursts found first need a place among them, which a merge gives as a stable sort would.
    std::stable_sort(findings.begin(), findings.begin() + bursts, earlier);
    if (std::is_sorted(findings.begin() + bursts, findings.end(), earlier))
        std::inplace_merge(findings.begin(), findings.begin() + bursts, findings.end(), earlier);
    else std::stable_sort(findings.begin(), findings.end(), earlier);
    // Kept as long as the analysis: no room to grow.
    findings.shrink_to_fit();
    return findings;
}

} // namespace Detections
