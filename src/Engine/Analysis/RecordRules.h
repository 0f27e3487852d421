#pragma once

#include "Engine/Analysis/Detections.h"
#include "Engine/Record/AuditEvents.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the passes over all records (Detections.cpp) and the rules that look at one record alone
// (RecordRules.cpp) share.
namespace Detections {

// The users that findings are attributed to (`user`), each pair of audit and effective user ids
// looked up once in a while: the name resolver behind them takes a lock, for which the parts of a
// pass would otherwise queue. One per thread, for one pass.
class UserNames {
public:
    std::string of(const AuditRecord &record);

private:
    struct Slot {
        uint64_t ids = 0;
        bool filled = false;
        std::string user;
    };
    std::array<Slot, 256> m_slots;
};

Finding makeFinding(const RuleText &text, const AuditRecord &record, FindingText summary, UserNames &users);

inline constexpr size_t bruteForceThreshold = 5;

// Authentications, logins that succeeded and privilege elevations: whose failures count as guesses.
inline bool inAuthenticationSet(uint16_t event)
{
    return AuditEvents::authentication.contains(event) || AuditEvents::loginSuccessish.contains(event)
           || AuditEvents::privilegeElevation.contains(event);
}

// Where an authentication came from: the terminal address, else the audit session.
std::string origin(const AuditRecord &record);

// What the passes over all records learnt of one origin.
struct OriginHistory {
    size_t failures = 0;             // failed authentications in the whole input
    std::optional<double> lastBurst; // when its latest reported brute-force window ended
};
using Origins = std::unordered_map<std::string, OriginHistory>;

// A rule that looks at one record alone and holds for it: the record's place, the rule's row and
// the summary, made while the record's facts were at hand.
struct RuleHit {
    uint32_t record;
    uint32_t row;
    FindingText summary;
};

// The rules that hold for `records`, in record order and, for one record, in the rules' table
// order: what checkRecords then makes findings of. Safe on parts side by side.
void findHits(std::span<const AuditRecord> records, const Origins &origins, std::vector<RuleHit> &hits);

// Writes the finding of every hit that findHits found in the same `records`, in its order, to
// `findings`, which holds one default finding per hit, and takes the hits' summaries. Safe on
// parts side by side.
void checkRecords(std::span<const AuditRecord> records, const Origins &origins, std::span<RuleHit> hits,
                  Finding *findings);

} // namespace Detections
