/*
 * Builds the Reference screen's fixed documentation: token entries written out here, and rule
 * entries taken from the engine's rule texts and command rules. Each table is a function-local
 * static built on its first call, so the returned references stay valid for the rest of the
 * program.
 */
#include "Views/Reference/ReferenceDocs.h"

#include "Engine/Analysis/Detections.h"
#include "Engine/Parser/BSMToken.h"

#include <cstdio>
#include <initializer_list>

namespace {

// "0x14 / 0x15", in the order given.
std::string idsText(std::initializer_list<uint8_t> ids)
{
    // Each id becomes "0x" and two lowercase hex digits, with " / " only between ids: for example
    // 0x14 and 0x15 give "0x14 / 0x15".
    std::string text;
    for (const uint8_t id : ids) {
        // Room for "0x" plus up to two digits and the terminating null.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", unsigned(id));
        if (!text.empty()) text += " / ";
        text += hex;
    }
    return text;
}

} // namespace

const std::vector<TokenDoc> &tokenDocs()
{
    using namespace TokenID;
    // Built once; the order written here is the table order shown on the Tokens tab.
    static const std::vector<TokenDoc> docs = {
        {idsText({header32, header32Ex, header64, header64Ex}), "header",
         "Starts every record: byte count, version, event, modifier, timestamp (optionally host address)."},
        {idsText({trailer}), "trailer", "Ends every record: magic 0xb105 and byte count, used to validate framing."},
        {idsText({subject32, subject64, subject32Ex, subject64Ex}), "subject",
         "Who acted: audit uid, effective/real uid & gid, pid, session id, terminal id."},
        {idsText({process32, process64, process32Ex, process64Ex}), "process",
         "Which process was acted on (kill, task_for_pid, ptrace…). Same layout as subject."},
        {idsText({return32, return64}), "return",
         "Outcome: BSM errno status (0 = success) and the syscall's return value."},
        {idsText({path}), "path", "Resolved file system path of an object."},
        {idsText({execArgs, execEnv}), "exec args / env",
         "argv (policy argv) and environment (policy arge) of an exec."},
        {idsText({arg32, arg64}), "argument",
         "A numbered syscall argument with a short description (flags, mode, fd…)."},
        {idsText({attr32, attr64}), "attribute", "File mode, owner, group, file system id, inode and device."},
        {idsText({text}), "text", "Free-form text, used heavily by userland events (login, sudo, authorisation)."},
        {idsText({sockInet32, sockInet128, sockUnix, socketEx}), "socket",
         "IPv4 / IPv6 / UNIX-domain / extended socket addresses."},
        {idsText({TokenID::exit}), "exit", "Process exit status."},
        {idsText({identity}), "identity", "Apple extension: code-signing ID, team ID and CDHash of an executed binary."},
        {idsText({file}), "file", "Trail file boundaries: written at the start and end of each trail with its name."},
    };
    return docs;
}

const std::vector<RuleDoc> &ruleDocs()
{
    static const std::vector<RuleDoc> docs = [] {
        std::vector<RuleDoc> out;
        for (const Detections::RuleText &rule : Detections::ruleTexts()) {
            // A rule without trigger text is left out, and so it is missing from allRuleDocs as
            // well.
            if (rule.trigger.empty()) continue;
            // listedAs replaces the name when it is non-empty; the trigger text serves as the
            // description.
            out.push_back({std::string(rule.listedAs.empty() ? rule.name : rule.listedAs), std::string(rule.category),
                           rule.severity, std::string(rule.technique), std::string(rule.trigger)});
        }
        return out;
    }();
    return docs;
}

const std::vector<RuleDoc> &allRuleDocs()
{
    // Only the documented fields of the engine's table are read; its matchers are never called.
    static const std::vector<RuleDoc> docs = [] {
        // Starts from a copy of ruleDocs, building that table first if needed, so the command-line
        // rules come after it.
        std::vector<RuleDoc> out = ruleDocs();
        for (const auto &rule : Detections::commandRules())
            out.push_back({rule.name, rule.category, rule.severity, rule.technique, rule.explanation});
        return out;
    }();
    return docs;
}
