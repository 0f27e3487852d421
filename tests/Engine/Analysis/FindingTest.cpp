#include "Engine/Analysis/Detections.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Record/RecordBuilder.h"
#include "support/RecordValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <thread>

namespace {

TEST(Severity, RawValues)
{
    struct Case {
        const char *name;
        int64_t raw;
        std::optional<Severity> expected;
    };
    const Case cases[] = {
        {"zero is info", 0, Severity::info},
        {"four is critical", 4, Severity::critical},
        {"five", 5, std::nullopt},
        {"negative", -1, std::nullopt},
        {"largest", std::numeric_limits<int64_t>::max(), std::nullopt},
        {"smallest", std::numeric_limits<int64_t>::min(), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(severityFromRawValue(c.raw), c.expected) << c.name;
}

TEST(Severity, OrderAndTitles)
{
    std::vector<Severity> mixed = {Severity::high, Severity::info, Severity::critical, Severity::low, Severity::medium};
    std::sort(mixed.begin(), mixed.end());
    EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), allSeverities.begin(), allSeverities.end()));
    const char *titles[] = {"Info", "Low", "Medium", "High", "Critical"};
    for (Severity s : allSeverities) {
        EXPECT_EQ(severityFromRawValue(rawValue(s)), s);
        EXPECT_STREQ(severityTitle(s), titles[rawValue(s)]);
    }
}

// Names are seeded (or recorded as unknown) so the machine's own accounts do not matter.
TEST(Detections, UserAttribution)
{
    UserResolver &resolver = UserResolver::shared();
    resolver.seed(501, "orvik");
    resolver.seed(0, "root");
    resolver.seed(4242, std::nullopt);
    struct Case {
        const char *name;
        std::optional<std::pair<uint32_t, uint32_t>> auidEuid;
        std::string expected;
    };
    const Case cases[] = {
        {"no subject", std::nullopt, "\u2014"},
        {"sudo from a login session", std::pair{501u, 0u}, "orvik \u2192 root"},
        {"no audit session", std::pair{unsetID, 0u}, "root"},
        {"same user", std::pair{501u, 501u}, "orvik"},
        {"unknown audit user in decimal", std::pair{4242u, 0u}, "4242 \u2192 root"},
        {"unknown effective user in decimal", std::pair{501u, 4242u}, "orvik \u2192 4242"},
        {"effective user unset", std::pair{501u, unsetID}, "orvik \u2192 \u2014"},
        {"both unset", std::pair{unsetID, unsetID}, "\u2014"},
    };
    for (const Case &c : cases) {
        RecordContent record;
        if (c.auidEuid) {
            SubjectInfo subject;
            subject.auid = c.auidEuid->first;
            subject.euid = c.auidEuid->second;
            record.subject = subject;
        }
        EXPECT_EQ(Detections::user(record.record()), c.expected) << c.name;
    }

    // One pass attributes each finding as the record alone would be, whatever came before it.
    std::vector<AuditRecord> records;
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            RecordContent record;
            record.id = int64_t(records.size() + 1);
            record.event = 45001; // audit shutdown: a finding of its own for every record
            record.time = double(records.size());
            if (c.auidEuid) {
                SubjectInfo subject;
                subject.auid = c.auidEuid->first;
                subject.euid = c.auidEuid->second;
                record.subject = subject;
            }
            records.push_back(record.record());
        }
    }
    const std::vector<Finding> findings = Detections::run(records);
    ASSERT_EQ(findings.size(), records.size());
    for (size_t i = 0; i < findings.size(); ++i)
        EXPECT_EQ(findings[i].user, cases[i % std::size(cases)].expected) << cases[i % std::size(cases)].name;
}

// More pairs of audit and effective ids than a pass could keep apart by any key of a few bits:
// pairs that share either id, or meet wherever the pass keeps them, keep each their own user.
TEST(Detections, ManyIdPairsInOnePassKeepTheirOwnUsers)
{
    constexpr uint32_t base = 3000000, ids = 20;
    UserResolver &resolver = UserResolver::shared();
    for (uint32_t i = 0; i < ids; ++i) resolver.seed(base + i, std::nullopt);
    resolver.seed(0, "root");
    std::vector<AuditRecord> records;
    std::vector<std::string> expected;
    const auto add = [&](uint32_t audit, uint32_t effective, std::string user) {
        RecordContent record;
        record.id = int64_t(records.size() + 1);
        record.event = 45001; // audit shutdown: a finding of its own for every record
        record.time = double(records.size());
        SubjectInfo subject;
        subject.auid = audit;
        subject.euid = effective;
        record.subject = subject;
        records.push_back(record.record());
        expected.push_back(std::move(user));
    };
    // Both ids zero first: what a place in the pass not yet filled would look like.
    add(0, 0, "root");
    for (int round = 0; round < 2; ++round)
        for (uint32_t audit = base; audit < base + ids; ++audit)
            for (uint32_t effective = base; effective < base + ids; ++effective)
                add(audit, effective,
                    audit == effective ? std::to_string(audit)
                                       : std::to_string(audit) + " \u2192 " + std::to_string(effective));
    const std::vector<Finding> findings = Detections::run(records);
    ASSERT_EQ(findings.size(), records.size());
    size_t wrong = 0;
    for (size_t i = 0; i < findings.size(); ++i)
        if (findings[i].user != expected[i] && ++wrong <= 3)
            ADD_FAILURE() << "record " << i + 1 << ": " << findings[i].user << ", not " << expected[i];
    EXPECT_EQ(wrong, 0u);
}

// Audit shutdowns, execs from /tmp and removed logs spread over a list long enough to be checked
// in parts side by side: the findings of each rule, from every part, hold the same words.
TEST(FindingTest, FindingsOfOneRuleShareItsWords)
{
    constexpr double t0 = 1700000000;
    std::vector<AuditRecord> records;
    for (int i = 0; i < 70000; ++i) {
        TestRecords::RecordValue record(72, t0 + i);
        if (i % 5000 == 0) record = TestRecords::RecordValue(45001, t0 + i);
        if (i % 5000 == 1) record = std::move(TestRecords::RecordValue(23, t0 + i).image("/tmp/x").path("/tmp/x"));
        if (i % 5000 == 2) record = std::move(TestRecords::RecordValue(6, t0 + i).path("/var/log/system.log"));
        records.push_back(record);
        records.back().id = i + 1;
    }
    Parallel::Pool pool(4);
    const std::vector<Finding> findings = Detections::run(records, pool);

    std::map<std::string, const Finding *> first;
    for (const Finding &f : findings) {
        const Finding *&one = first[std::string(f.rule)];
        if (!one) one = &f;
        EXPECT_EQ(f.rule.str().data(), one->rule.str().data()) << f.rule;
        EXPECT_EQ(f.category.str().data(), one->category.str().data()) << f.rule;
        EXPECT_EQ(f.explanation.str().data(), one->explanation.str().data()) << f.rule;
        EXPECT_TRUE(f.rule.shared() && f.category.shared() && f.explanation.shared()) << f.rule;
        EXPECT_FALSE(f.summary.shared()) << f.rule;
    }
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(findings.size(), 3u * 14);
    const Finding &stopped = *first.at("Audit stopped");
    EXPECT_EQ(stopped.category, "Defense Evasion");
    EXPECT_EQ(stopped.explanation, Detections::Rules::auditStopped.explanation);
    EXPECT_EQ(stopped.summary, "audit shutdown");
    EXPECT_EQ(first.at("Log or history removed")->explanation, "Removing system logs is a common anti-forensics step.");
    ASSERT_TRUE(first.count("Execution from /tmp"));

    // Kept once for the process, not once per thread.
    const char *elsewhere = nullptr;
    std::thread([&] { elsewhere = Detections::ruleWords("Execution from /tmp").str().data(); }).join();
    EXPECT_EQ(elsewhere, first.at("Execution from /tmp")->rule.str().data());
}

// Rule words are copied when first seen, so they stay whatever becomes of the text they came
// from; a finding's own text is copied with it, and its rule's words are not.
TEST(FindingTest, RuleWordsOutliveWhatTheyWereMadeFrom)
{
    Finding finding;
    {
        auto made = std::make_unique<std::string>("A rule made at run time, longer than a short string");
        finding.explanation = Detections::ruleWords(*made);
        EXPECT_NE(finding.explanation.str().data(), made->data());
        made->assign(made->size(), 'x');
    }
    EXPECT_EQ(finding.explanation, "A rule made at run time, longer than a short string");
    EXPECT_EQ(Detections::ruleWords(std::string("A rule made at run time, longer than a short string")).str().data(),
              finding.explanation.str().data());
    EXPECT_TRUE(Detections::ruleWords("").str().empty());

    finding.summary = std::string("a summary of its own, longer than a short string");
    auto original = std::make_unique<Finding>(finding);
    Finding copy = *original;
    EXPECT_NE(copy.summary.str().data(), original->summary.str().data());
    EXPECT_EQ(copy.explanation.str().data(), original->explanation.str().data());
    original->summary = std::string("changed");
    original.reset();
    EXPECT_EQ(copy.summary, "a summary of its own, longer than a short string");
    EXPECT_EQ(copy.explanation, "A rule made at run time, longer than a short string");

    Finding assigned;
    assigned.summary = std::string("to be replaced");
    assigned = copy;
    EXPECT_EQ(assigned.summary, copy.summary);
    EXPECT_NE(assigned.summary.str().data(), copy.summary.str().data());
    const Finding moved = std::move(assigned);
    EXPECT_EQ(moved.summary, "a summary of its own, longer than a short string");
    EXPECT_EQ(moved.explanation.str().data(), copy.explanation.str().data());
    EXPECT_TRUE(assigned.summary.str().empty());

    // A rule's words shared, then its own text: each replaces the other.
    copy.summary = Detections::ruleWords("Audit stopped");
    EXPECT_TRUE(copy.summary.shared());
    copy.summary = std::string("own again");
    EXPECT_FALSE(copy.summary.shared());
    EXPECT_EQ(copy.summary, "own again");
    const Finding &same = copy;
    copy.summary = same.summary;
    EXPECT_EQ(copy.summary, "own again");
}

// A finding's record ids: one kept in place, more in their own allocation; copies own theirs.
TEST(FindingTest, RecordIDsKeepTheirIdsThroughCopiesAndMoves)
{
    const std::vector<std::vector<int64_t>> cases = {{}, {7}, {7, 8}, {1, 5, 3, 9000000000}};
    for (const std::vector<int64_t> &ids : cases) {
        auto original = std::make_unique<RecordIDs>(ids);
        EXPECT_EQ(*original, ids);
        ASSERT_EQ(original->size(), ids.size());
        EXPECT_EQ(original->empty(), ids.empty());
        if (!ids.empty()) {
            EXPECT_EQ(original->front(), ids.front());
            EXPECT_EQ(original->back(), ids.back());
            EXPECT_EQ((*original)[ids.size() - 1], ids.back());
        }
        RecordIDs copy = *original;
        RecordIDs assigned = {42, 43, 44};
        assigned = copy;
        original.reset();
        EXPECT_EQ(copy.toVector(), ids);
        EXPECT_EQ(assigned, copy);
        RecordIDs moved = std::move(copy);
        EXPECT_EQ(moved, ids);
        EXPECT_TRUE(copy.empty());
        copy = std::move(moved);
        EXPECT_EQ(copy, ids);
    }
    EXPECT_FALSE(RecordIDs({1, 2}) == RecordIDs({1}));
    EXPECT_FALSE(RecordIDs({1, 2}) == RecordIDs({1, 3}));
}

} // namespace
