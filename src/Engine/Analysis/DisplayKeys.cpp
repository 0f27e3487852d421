/*
 * Derives the display and sort keys shown for audit records and findings: a user label, the pid, a
 * success-or-failure rank, a class list, an event label and a severity rank. Each record key that
 * needs a name lookup has two overloads: one that takes a resolver or catalog, and one that uses
 * the shared instance.
 */
#include "Engine/Analysis/DisplayKeys.h"

#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/UserResolver.h"

namespace DisplayKeys {

namespace {
constexpr const char *placeholder = "\u2014";
constexpr const char *joiner = " \u2192 ";
} // namespace

std::string userLabel(const AuditRecord &record, UserResolver &users)
{
    const std::optional<SubjectInfo> subject = record.subject();
    // A record without a subject gives an empty label, not the placeholder.
    if (!subject) return {};
    // The texts are compared, not the ids: two ids with one name show that name once.
    const std::string audit = users.shortName(subject->auid);
    std::string effective = users.shortName(subject->euid);
    // An audit user that resolves to the placeholder is dropped, and the effective user is shown
    // alone.
    if (audit == placeholder) return effective;
    if (audit == effective) return audit;
    return audit + joiner + effective;
}

std::string userLabel(const AuditRecord &record)
{
    return userLabel(record, UserResolver::shared());
}

int64_t pidValue(const AuditRecord &record)
{
    const std::optional<SubjectInfo> subject = record.subject();
    // 0 stands for a record without a subject.
    return subject ? int64_t(subject->pid) : 0;
}

int64_t resultRank(const AuditRecord &record)
{
    // Any nonzero status ranks as 1, so failures sort together whatever their code.
    return record.returnStatus == 0 ? 0 : 1;
}

std::string classLabel(const AuditRecord &record, const AuditCatalog &catalog)
{
    const auto found = catalog.events.find(record.event);
    if (found == catalog.events.end()) return {};
    std::string label;
    // Joined with bare commas in catalog order; for example, classes "lo" and "aa" give "lo,aa".
    for (size_t i = 0; i < found->second.classes.size(); ++i) {
        if (i > 0) label += ',';
        label += found->second.classes[i];
    }
    return label;
}

std::string classLabel(const AuditRecord &record)
{
    return classLabel(record, AuditCatalog::shared());
}

std::string eventLabel(const AuditRecord &record, const AuditCatalog &catalog)
{
    return catalog.eventLabel(record.event);
}

std::string eventLabel(const AuditRecord &record)
{
    return eventLabel(record, AuditCatalog::shared());
}

int64_t severityRank(const Finding &finding)
{
    return rawValue(finding.severity);
}

} // namespace DisplayKeys
