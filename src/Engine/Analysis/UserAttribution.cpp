/*
 * Turns a record's subject into the user text that findings show, using the resolved name or else
 * the numeric id, and an em dash for an unset id or a record with no subject.
 */
#include "Engine/Analysis/Detections.h"
#include "Engine/BSM/UserResolver.h"

namespace Detections {

namespace {

const std::string dash = "\u2014";

std::string userText(uint32_t uid)
{
    if (uid == unsetID) return dash;
    if (auto name = UserResolver::shared().name(uid)) return *name;
    return std::to_string(uid);
}

} // namespace

std::string user(const AuditRecord &record)
{
    const std::optional<SubjectInfo> subject = record.subject();
    if (!subject) return dash;
    std::string audit = userText(subject->auid);
    std::string effective = userText(subject->euid);
    // An unset audit id or equal texts show one user; otherwise it is audit user, arrow, effective
    // user.
    if (audit == effective || audit == dash) return effective;
    return audit + " \u2192 " + effective;
}

} // namespace Detections
