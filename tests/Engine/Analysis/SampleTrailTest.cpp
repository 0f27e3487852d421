/*
 * Loads the bundled sample trail from the resources, parses it with BSMParser::parse and checks it
 * from several sides. It must decode cleanly with times in order and two file tokens, and build a
 * process tree with one root. It must also show the details an analyst expects of a real machine,
 * and give exactly the listed findings, rule by rule with severity and count. The last test copies
 * the day sixteen times, adds generated clock changes and failed logins, and requires
 * TrailAnalysis to give the same findings on two, three and eight threads as on one.
 * FindingsTellTheStory seeds the process-wide UserResolver, so that state outlives the test.
 */
#include "Engine/Analysis/Detections.h"
#include "Engine/Analysis/ProcessGraph.h"
#include "Engine/Analysis/TrailAnalysis.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Support/Resources.h"
#include "support/RecordDump.h"
#include "support/RecordValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

// The bundled sample trail: a day on one Mac whose user orvik (7501) is phished in the afternoon
// and whose machine is broken into over SSH in the evening. The application opens it for
// "--sample", so it must decode cleanly and tell the whole story through the rules.

namespace {

// The exact number of records the parse must yield for the sample.
constexpr size_t sampleRecords = 2579;

std::vector<uint8_t> sampleBytes()
{
    // An empty path fails the expectation. The stream then fails to open and the bytes come back
    // empty.
    const std::string path = Resources::path("sample.bsm");
    EXPECT_FALSE(path.empty()) << "sample.bsm is not among the bundled resources";
    std::ifstream in(path, std::ios::binary);
    // Binary mode and a streambuf iterator read every byte, whitespace included.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

BSMParser::TrailResult parseSample()
{
    const std::vector<uint8_t> bytes = sampleBytes();
    return BSMParser::parse(std::span<const uint8_t>(bytes), 1, 1, false);
}

TEST(SampleTrail, DecodesWithoutAFlaw)
{
    const BSMParser::TrailResult trail = parseSample();
    // The message is only built when the expectation fails, and that happens only when issues has
    // an entry for front() to return.
    EXPECT_TRUE(trail.issues.empty()) << trail.issues.front().message;
    ASSERT_EQ(trail.records.size(), sampleRecords);
    for (const AuditRecord &r : trail.records) {
        // decodeError() is an optional message; it is dereferenced only in the failure message,
        // when it holds a value.
        EXPECT_FALSE(r.decodeError()) << "record " << r.id << ": " << *r.decodeError();
        EXPECT_EQ(r.raw()[5], 11) << "record " << r.id << " header version";
    }
    // The records must come out sorted by time.
    EXPECT_TRUE(std::is_sorted(trail.records.begin(), trail.records.end(),
                               [](const AuditRecord &a, const AuditRecord &b) { return a.time < b.time; }));

    ASSERT_EQ(trail.fileTokens.size(), 2u);
    EXPECT_EQ(trail.fileTokens[0].name, "/var/audit/20250311055810.not_terminated");
    EXPECT_EQ(trail.fileTokens[1].name, "/var/audit/20250311055810.20250311231632");
    // The first file token carries the first record's time, and the second carries the last
    // record's.
    EXPECT_DOUBLE_EQ(trail.fileTokens[0].time, trail.records.front().time);
    EXPECT_DOUBLE_EQ(trail.fileTokens[1].time, trail.records.back().time);
}

TEST(SampleTrail, EveryProcessDescendsFromLaunchd)
{
    std::vector<AuditRecord> records = parseSample().records;
    const ProcessTree tree = ProcessGraph::build(records);
    EXPECT_EQ(tree.processes.size(), 310u);
    ASSERT_EQ(tree.roots.size(), 1u);
    // The single root is a placeholder node whose pid is 1.
    EXPECT_TRUE(tree.node(tree.roots[0]).isPlaceholder);
    EXPECT_EQ(tree.node(tree.roots[0]).pid, 1u);
}

// What an analyst would hold against a trail that was made up rather than recorded.
TEST(SampleTrail, ReadsLikeARealMachinesDay)
{
    const BSMParser::TrailResult trail = parseSample();
    // Event numbers that the checks below use to pick records.
    constexpr uint16_t fork = 2, exec = 23, spawn = 43190, chmod = 10, settimeofday = 37;

    // Pids are handed out in time order; there is one boot, so they never fall back.
    uint64_t lastPid = 0;
    for (const AuditRecord &r : trail.records) {
        // Only fork and spawn records are checked for a child pid.
        if (r.event != fork && r.event != spawn) continue;
        const ArgList args = r.args();
        const auto child = std::find_if(args.begin(), args.end(),
                                        [](const ArgView &a) { return a.name == "child PID"; });
        ASSERT_NE(child, args.end()) << r.id;
        // Each child pid must exceed every earlier one, taken in record order.
        EXPECT_GT((*child).value, lastPid) << "record " << r.id;
        lastPid = (*child).value;
    }

    // A file keeps its mode and owner, but for what a chmod of it sets.
    std::map<std::string, std::pair<uint32_t, uint32_t>> files;
    size_t withAttributes = 0;
    for (const AuditRecord &r : trail.records) {
        if (r.paths().empty() || !r.fileMode()) continue;
        ++withAttributes;
        const std::string path(r.paths().front());
        // try_emplace keeps the first record's values. For a known path it only returns the stored
        // pair, which is then compared.
        const auto [it, added] = files.try_emplace(path, *r.fileMode(), r.fileOwner().value_or(0));
        EXPECT_EQ(it->second, std::pair(*r.fileMode(), r.fileOwner().value_or(0))) << path << ", record " << r.id;
        if (r.event == exec || r.event == spawn) {
            // An exec or spawn target must have at least one execute bit of 0111 set.
            EXPECT_NE(*r.fileMode() & 0111, 0u) << path << " runs, but may not";
        }
        if (r.event == chmod) {
            const ArgList args = r.args();
            const auto mode = std::find_if(args.begin(), args.end(),
                                           [](const ArgView &a) { return a.name == "new file mode"; });
            ASSERT_NE(mode, args.end()) << r.id;
            // A chmod keeps the file-type bits (0170000) and takes the new permission bits. For
            // example, 0100755 changed with 04755 becomes 0104755, the value checked below.
            it->second.first = (it->second.first & 0170000) | uint32_t((*mode).value);
        }
    }
    // More than half the records must carry a file mode.
    EXPECT_GT(withAttributes, trail.records.size() / 2);
    EXPECT_EQ(files.at("/Users/Shared/.zsvc-sh").first, 0104755u);

    // One program, one code hash, wherever a copy of it runs from.
    std::map<std::string, std::string> hashes;
    for (const AuditRecord &r : trail.records)
        if (const auto identity = r.identity()) {
            // Keeps the first code hash seen for each signing id. Every later record with that id
            // must carry the same hash.
            const auto [it, added] = hashes.try_emplace(std::string(identity->signingID), identity->cdhash);
            EXPECT_EQ(it->second, identity->cdhash) << identity->signingID;
        }
    const auto copy = std::find_if(trail.records.begin(), trail.records.end(), [](const AuditRecord &r) {
        return r.identity() && !r.paths().empty() && r.paths().front() == "/Users/Shared/.zsvc-sh";
    });
    ASSERT_NE(copy, trail.records.end());
    // The copy at /Users/Shared/.zsvc-sh must carry the hash stored for the signing id looked up
    // here.
    EXPECT_EQ(copy->identity()->cdhash, hashes.at("com.apple.zsh"));

    // Times fall anywhere within their second.
    std::map<int, size_t> byMillisecond;
    // Groups records by the millisecond within their second. Times are positive, so the remainder
    // runs from 0 to 999.
    for (const AuditRecord &r : trail.records) ++byMillisecond[int(std::lround(r.time * 1000)) % 1000];
    // No millisecond may hold 1% or more of the records, as whole-second times would.
    for (const auto &[ms, count] : byMillisecond) EXPECT_LT(count, trail.records.size() / 100) << "+" << ms << " ms";

    // The intruder's `date 0311231525` moves every later time to that night.
    const auto dateCall = std::find_if(trail.records.begin(), trail.records.end(), [](const AuditRecord &r) {
        // Finds the first record whose exec arguments start with date.
        return !r.execArgs().empty() && r.execArgs().front() == "date";
    });
    ASSERT_NE(dateCall, trail.records.end());
    // Finds the first settimeofday at or after that exec. The record after it is the first to
    // carry the new time.
    const auto step = std::find_if(dateCall, trail.records.end(),
                                   [](const AuditRecord &r) { return r.event == settimeofday; });
    ASSERT_NE(step, trail.records.end());
    ASSERT_NE(step + 1, trail.records.end());
    EXPECT_LT(step->time, 1741721460.0);          // before 19:31
    EXPECT_NEAR(step[1].time, 1741734900.0, 1.0); // 23:15, the time set
}

// One row per rule and severity. A rule can appear at several severities, as "Persistence location
// modified" does.
struct Case {
    const char *rule;
    Severity severity;
    int count;
};

// Everything the sample is expected to raise, by rule and severity.
const Case expectedFindings[] = {
    {"User / host discovery", Severity::info, 5},
    {"Authentication failure", Severity::low, 2},
    {"Privilege elevation", Severity::low, 2},
    {"SIP / security posture query", Severity::low, 1},
    {"Screen capture", Severity::low, 1},
    {"AppleScript one-liner", Severity::low, 1},
    {"Persistence location modified", Severity::low, 1},
    {"Audit stopped", Severity::low, 1},
    {"System clock changed", Severity::medium, 2},
    {"Remote login", Severity::medium, 1},
    {"Failed privilege elevation", Severity::medium, 2},
    {"Tool transfer to unusual location", Severity::medium, 2},
    {"Gatekeeper bypass", Severity::medium, 2},
    {"Audit configuration change", Severity::medium, 1},
    {"Sensitive data access", Severity::medium, 4},
    {"launchd job loaded", Severity::medium, 2},
    {"Persistence location modified", Severity::medium, 3},
    {"Cron modification", Severity::medium, 1},
    {"Remote access enabled", Severity::medium, 1},
    {"Privacy database reset", Severity::medium, 1},
    {"Kernel extension load", Severity::medium, 1},
    {"Process memory access", Severity::medium, 1},
    {"History tampering", Severity::medium, 1},
    {"Execution from Downloads", Severity::high, 1},
    {"Fake password prompt", Severity::high, 1},
    {"Download piped to shell", Severity::high, 1},
    {"Encoded payload decoded", Severity::high, 1},
    {"Execution from /tmp", Severity::high, 2},
    {"Network from suspicious binary", Severity::high, 5},
    {"Keychain credential access", Severity::high, 1},
    {"Execution from hidden path", Severity::high, 1},
    {"Password brute force", Severity::high, 1},
    {"Account manipulation command", Severity::high, 5},
    {"Account created", Severity::high, 1},
    {"Account modified", Severity::high, 1},
    {"Setuid/setgid bit set", Severity::high, 1},
    {"Login hook", Severity::high, 1},
    {"Firewall disabled", Severity::high, 1},
    {"Persistence location modified", Severity::high, 2},
    {"Audit configuration change", Severity::high, 1},
    {"Log erasure", Severity::high, 4},
    {"Log or history removed", Severity::high, 5},
    {"Execution from /Users/Shared", Severity::high, 1},
    {"Login after brute force", Severity::critical, 1},
    {"SIP disable attempt", Severity::critical, 1},
    {"Reverse shell pattern", Severity::critical, 1},
};

TEST(SampleTrail, FindingsTellTheStory)
{
    // Gives uid 7501 a name in the process-wide resolver, which the login finding's user text
    // below shows.
    UserResolver::shared().seed(7501, "orvik");
    std::vector<AuditRecord> records = parseSample().records;
    // Runs on the same records before Detections::run; the tree it returns is discarded.
    ProcessGraph::build(records);
    const std::vector<Finding> findings = Detections::run(records);

    std::map<std::pair<std::string, Severity>, int> found;
    for (const Finding &f : findings) ++found[{std::string(f.rule), f.severity}];
    std::map<std::pair<std::string, Severity>, int> expected;
    for (const Case &c : expectedFindings) expected[{c.rule, c.severity}] = c.count;
    // Compares found against expected, so a surplus or unlisted finding fails here.
    for (const auto &[key, count] : found)
        EXPECT_EQ(count, expected.count(key) ? expected[key] : 0)
            << key.first << " (" << severityTitle(key.second) << ")";
    // Compares expected against found, so a missing or short finding fails here.
    for (const auto &[key, count] : expected)
        EXPECT_EQ(found.count(key) ? found[key] : 0, count) << key.first << " (" << severityTitle(key.second) << ")";

    // The evening's intrusion, as the investigator should read it.
    const auto first = [&](const std::string &rule) {
        // A rule with no finding yields a default Finding, so the checks below fail on empty
        // fields and never dereference end().
        const auto it = std::find_if(findings.begin(), findings.end(), [&](const Finding &f) { return f.rule == rule; });
        return it == findings.end() ? Finding{} : *it;
    };
    EXPECT_EQ(first("Password brute force").summary,
              "5+ failed authentications from 203.0.113.45 within 10 minutes (targets: admin, guest, root, test)");
    // The brute-force finding must point at its five failed authentications.
    EXPECT_EQ(first("Password brute force").recordIDs.size(), 5u);
    EXPECT_EQ(first("Login after brute force").user, "orvik → root");
    EXPECT_EQ(first("Remote login").summary, "Remote login (OpenSSH login) from fd42:7a3b:19::17");
}

} // namespace

// Sixteen days of the sample, enough records that the rules run in parts side by side, and as
// many clock changes, each a finding of its own, so that a record lost or checked twice where
// two parts meet shows: the findings, their order and every field but the random id equal those
// of one thread.
TEST(SampleTrail, FindingsAreTheSameOnAnyNumberOfThreads)
{
    // Each copy of the day is shifted one more day forward, and ids are renumbered from 1, so
    // across all copies they stay unique and follow record order.
    const std::vector<AuditRecord> day = parseSample().records;
    std::vector<AuditRecord> days;
    for (int k = 0; k < 16; ++k) {
        for (AuditRecord record : day) {
            record.time += 86400.0 * k;
            record.id = int64_t(days.size()) + 1;
            days.push_back(std::move(record));
        }
    }
    constexpr uint16_t clockChange = 37;
    std::vector<AuditRecord> clockChanges;
    // Adds one clock change per record of the sixteen days, a second apart, with pids cycling
    // through 100 to 399. Each one is a finding, so one thread must find exactly that many.
    for (size_t i = 0; i < days.size(); ++i)
        clockChanges.push_back(TestRecords::RecordValue(clockChange, 1700000000.0 + double(i))
                                   .subject(501, 0, uint32_t(100 + i % 300))
                                   .image("/bin/date"));
    for (size_t i = 0; i < clockChanges.size(); ++i) clockChanges[i].id = int64_t(i) + 1;
    // Failed authentications from a few origins, each met first in a different part, with bursts
    // that span the parts' joins: grouped by origin in record order, as one thread groups them.
    std::vector<AuditRecord> guesses;
    constexpr uint16_t userAuthentication = 45023;
    const char *origins[] = {"10.0.0.9", "192.0.2.1", "2001:db8::7", ""};
    for (size_t i = 0; i < 70000; ++i) {
        // The first 20000 attempts alternate between the first two origins, and the rest cycle
        // through all four, the last of which is empty.
        const size_t from = i < 20000 ? i % 2 : i % 4;
        // Origin 1's attempts are 40 seconds apart and the others' one second apart, so fewer of
        // origin 1's attempts fall into any window.
        guesses.push_back(TestRecords::RecordValue(userAuthentication, 1700000000.0 + double(i) * (from == 1 ? 40 : 1))
                              .subject(501, 501, 100, origins[from], uint32_t(300 + from))
                              .failed());
        guesses.back().id = int64_t(i) + 1;
    }

    // Each entry gives a name, the records and the exact count one thread must find, or 0 where
    // only a lower bound of 70 findings per copied day applies.
    for (const auto &[name, records, findings] :
         {std::tuple{"sample days", &days, size_t(0)}, std::tuple{"clock changes", &clockChanges, clockChanges.size()},
          std::tuple{"guesses from a few origins", &guesses, size_t(0)}}) {
        // The single-thread run is the reference the pools are compared against.
        const TrailAnalysis one = TrailAnalysis::of(*records, {}, Parallel::Pool::single());
        if (findings) ASSERT_EQ(one.findings.size(), findings) << name;
        else ASSERT_GT(one.findings.size(), 16u * 70) << name;
        for (const unsigned threads : {2u, 3u, 8u}) {
            Parallel::Pool pool(threads);
            const TrailAnalysis many = TrailAnalysis::of(*records, {}, pool);
            // Every pool size must reproduce the reference's dump, with the findings in the same
            // order.
            EXPECT_EQ(TestRecords::dump(many.findings), TestRecords::dump(one.findings))
                << name << ", " << threads << " threads";
        }
    }
}
