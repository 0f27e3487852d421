/*
 * Checks TrailStats::compute, which turns a list of audit records into totals, distinct user and
 * process counts, ranked lists of events, classes, users, programs, failures and remote addresses,
 * and a timeline of success and failure counts in buckets. Each test builds records with the
 * RecordValue helper, numbers them, calls compute and compares fields. The shared user resolver is
 * seeded once per suite, so user 7501 has a name when the ranked users get their labels. The
 * bucket tests pin down how the width follows the span and what happens to times that are not
 * finite or not in order. A last test checks that counting on a thread pool gives, field for
 * field, what one pass gives.
 */
#include "Engine/Analysis/TrailStats.h"
#include "Engine/BSM/UserResolver.h"
#include "support/RecordValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using TestRecords::numbered;
using TestRecords::RecordValue;

namespace {

constexpr double t0 = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr uint32_t orvik = 7501;

// Keeps only the keys of a ranked list, in its order, for tests that check which values made the
// cut and not their labels or counts.
std::vector<std::string> keys(const std::vector<CountItem> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items) out.push_back(item.key);
    return out;
}

class TrailStatsTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite, so the resolver knows 7501 when compute labels its
    // users.
    static void SetUpTestSuite() { UserResolver::shared().seed(orvik, "orvik"); }
};

TEST_F(TrailStatsTest, NoRecordsGiveTheEmptyValue)
{
    // With no input every count stays zero, first and last stay unset and every list is empty; the
    // bucket size still reads 3600, as it does whenever no timeline is built.
    const TrailStats stats = TrailStats::compute({});
    EXPECT_EQ(stats.total, 0);
    EXPECT_EQ(stats.failures, 0);
    EXPECT_FALSE(stats.first.has_value());
    EXPECT_FALSE(stats.last.has_value());
    EXPECT_EQ(stats.uniqueUsers, 0);
    EXPECT_EQ(stats.uniquePIDs, 0);
    EXPECT_EQ(stats.execCount, 0);
    EXPECT_TRUE(stats.topEvents.empty());
    EXPECT_TRUE(stats.classes.empty());
    EXPECT_TRUE(stats.topUsers.empty());
    EXPECT_TRUE(stats.topProcesses.empty());
    EXPECT_TRUE(stats.topFailures.empty());
    EXPECT_TRUE(stats.remoteAddresses.empty());
    EXPECT_TRUE(stats.timeline.empty());
    EXPECT_EQ(stats.bucketSize, 3600);
}

// Eight records over eight seconds with every kind of subject: a failed exec, unset audit users,
// unspecified and odd terminal addresses, a record without subject, an event the catalogue lacks.
TEST_F(TrailStatsTest, CountsAndRanksAKnownTrail)
{
    const auto records = numbered({
        RecordValue(23, t0).subject(orvik, 0, 10, "10.0.0.5").image("/usr/bin/sudo"),
        RecordValue(23, t0 + 1).failed().subject(orvik, orvik, 11, "10.0.0.5").image("/bin/ls"),
        RecordValue(72, t0 + 2).subject(orvik, orvik, 11, "0.0.0.0").image("/bin/ls"),
        RecordValue(72, t0 + 3).subject(unsetID, 0, 12, "::").image("/bin/ls"),
        RecordValue(72, t0 + 4).subject(unsetID, unsetID, 13, "fe80::1"),
        RecordValue(6152, t0 + 5).failed().subject(0, 0, 14, "192.168.1.9"),
        RecordValue(6152, t0 + 6).failed(2).image("/usr/sbin/sshd"),
        RecordValue(9999, t0 + 7).subject(orvik, orvik, 11, "10.0.0.5").image("/bin/ls"),
    });
    const TrailStats stats = TrailStats::compute(records);

    EXPECT_EQ(stats.total, 8);
    // The three failed records are the second, sixth and seventh.
    EXPECT_EQ(stats.failures, 3);
    EXPECT_EQ(stats.first, t0);
    EXPECT_EQ(stats.last, t0 + 7);
    EXPECT_EQ(stats.uniqueUsers, 3); // 7501, 0 and the unset key
    // Process ids 10, 11, 12, 13 and 14: 11 comes back in three records, and the seventh record
    // has no subject.
    EXPECT_EQ(stats.uniquePIDs, 5);
    // Both event 23 records count, the failed one among them.
    EXPECT_EQ(stats.execCount, 2);

    // Equal counts keep the order in which their values first appeared.
    EXPECT_EQ(stats.topEvents, (std::vector<CountItem>{{"72", "open(2) - read", 3},
                                                       {"23", "execve(2)", 2},
                                                       {"6152", "login - local", 2},
                                                       {"9999", "event 9999", 1}}));
    // Only failed records count here: the two 6152 records and the failed 23, so 6152 leads.
    EXPECT_EQ(stats.topFailures, (std::vector<CountItem>{{"6152", "login - local", 2}, {"23", "execve(2)", 1}}));
    // Each record adds one to every class of its event, so the two 23 records count for both pc
    // and ex; 9999, labelled only by its number, adds to no class.
    EXPECT_EQ(stats.classes, (std::vector<CountItem>{{"fr", "file read", 3},
                                                     {"pc", "process", 2},
                                                     {"ex", "exec", 2},
                                                     {"lo", "login_logout", 2}}));
    // A user is the audit user, or the effective user when the audit user is unset: the fourth
    // record (unset, 0) counts for 0 beside the sixth, and only the fifth (both unset) counts for
    // the unset key.
    EXPECT_EQ(stats.topUsers, (std::vector<CountItem>{{"7501", "orvik", 4}, {"0", "root", 2}, {"4294967295", "—", 1}}));
    // Keyed by the full image path and labelled by its last component; the fifth and sixth records
    // have no image and are not counted.
    EXPECT_EQ(stats.topProcesses, (std::vector<CountItem>{{"/bin/ls", "ls", 4},
                                                          {"/usr/bin/sudo", "sudo", 1},
                                                          {"/usr/sbin/sshd", "sshd", 1}}));
    EXPECT_EQ(stats.remoteAddresses, (std::vector<CountItem>{{"10.0.0.5", "10.0.0.5", 3},
                                                             {"fe80::1", "fe80::1", 1},
                                                             {"192.168.1.9", "192.168.1.9", 1}}));

    // A span of 7 s gives each second its own bucket, starting at t0.
    EXPECT_EQ(stats.bucketSize, 1);
    std::vector<TimeBucket> expected;
    const int failedAt[] = {0, 1, 0, 0, 0, 1, 1, 0};
    // Bucket i holds record i alone, so its success is 1 minus its failure.
    for (int i = 0; i < 8; ++i) expected.push_back({t0 + i, 1 - failedAt[i], failedAt[i]});
    EXPECT_EQ(stats.timeline, expected);
}

TEST_F(TrailStatsTest, RankedListsKeepTheirHighestCounts)
{
    // Event 101 three times, 102 to 111 twice each, 100 once, each by a user, a program and an
    // address of its own: twelve values for lists of ten or eight places. Only 101 never fails.
    std::vector<AuditRecord> records;
    // Appends one record per call, one second after the previous one, whose audit and effective
    // user are both uid and whose program and address follow from the event; every event but 101
    // is failed.
    const auto add = [&](uint16_t event, uint32_t uid) {
        const std::string address = "10.0.0." + std::to_string(event - 99);
        RecordValue record(event, t0 + double(records.size()));
        record.subject(uid, uid, 100, address).image("/bin/p" + std::to_string(event));
        if (event != 101) record.failed();
        records.push_back(record);
    };
    add(100, 1);
    for (int i = 0; i < 3; ++i) add(101, 2);
    // Each of 102 to 111 gets two records, and the user number equals the event number.
    for (uint16_t e = 102; e <= 111; ++e) add(e, e), add(e, e);

    const TrailStats stats = TrailStats::compute(records);
    // Ten places: 101 leads with three, then the twos in the order they first appeared, so 111 and
    // the single 100 drop out.
    EXPECT_EQ(keys(stats.topEvents),
              (std::vector<std::string>{"101", "102", "103", "104", "105", "106", "107", "108", "109", "110"}));
    // Eight places for failures: 101 has none and 100 only one, so 102 to 109 fill them.
    EXPECT_EQ(keys(stats.topFailures),
              (std::vector<std::string>{"102", "103", "104", "105", "106", "107", "108", "109"}));
    // Eight places: user 2 with three, then 102 to 108; user 1 with one record and 109 to 111 drop
    // out.
    EXPECT_EQ(keys(stats.topUsers), (std::vector<std::string>{"2", "102", "103", "104", "105", "106", "107", "108"}));
    EXPECT_EQ(keys(stats.topProcesses),
              (std::vector<std::string>{"/bin/p101", "/bin/p102", "/bin/p103", "/bin/p104", "/bin/p105", "/bin/p106",
                                        "/bin/p107", "/bin/p108", "/bin/p109", "/bin/p110"}));
    EXPECT_EQ(keys(stats.remoteAddresses), (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5",
                                                                     "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"}));
    // The cut shortens the lists only: distinct users and failures (one for 100 plus twenty for
    // 102 to 111) count every record.
    EXPECT_EQ(stats.uniqueUsers, 12);
    EXPECT_EQ(stats.failures, 21);
}

TEST_F(TrailStatsTest, BucketWidthFollowsTheSpan)
{
    constexpr double hour = 1700006400; // midnight UTC, aligned to every width up to a day
    constexpr double week = 604800;
    struct Case {
        const char *name;
        double first;
        double last;
        double width;
        double start;
        size_t buckets;
    };
    // The cases imply that a span of up to 72 widths keeps that width, so 72 s still gets 1 s
    // buckets and 73 s moves to 5 s, and that buckets start at the first time rounded down to the
    // width: hour + 1 rounds down to hour, and 74 / 5 gives index 14, so 15 buckets.
    const Case cases[] = {
        {"one record at 10:00:30.5 gets one 1 s bucket", hour + 36030.5, hour + 36030.5, 1, hour + 36030, 1},
        {"72 s is the last span with 1 s buckets", hour, hour + 72, 1, hour, 73},
        {"73 s moves up to 5 s", hour + 1, hour + 74, 5, hour, 15},
        {"3 hours give 300 s, the last record opening its own bucket", hour, hour + 10800, 300, hour, 37},
        {"just short of the boundary stays in the bucket before", hour, hour + 10799.5, 300, hour, 36},
        {"30 days give 12 h", hour, hour + 30 * 86400, 43200, hour, 61},
        {"72 weeks give one week", 0, 72 * week, week, 0, 73},
        {"504 days and more stay at one week", 0, 80 * week + 1, week, 0, 81},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = numbered({RecordValue(72, c.first), RecordValue(72, c.last).failed()});
        // When both times are equal, only the first record is passed: a trail of one record, whose
        // bucket then holds no failure.
        const TrailStats stats = TrailStats::compute(c.first == c.last ? std::span(records).first(1) : records);
        EXPECT_EQ(stats.bucketSize, c.width);
        ASSERT_EQ(stats.timeline.size(), c.buckets);
        EXPECT_EQ(stats.timeline.front().start, c.start);
        // The last bucket starts buckets − 1 widths after the first: in the 3-hour case 36 × 300 =
        // 10800, exactly where the last record lies.
        EXPECT_EQ(stats.timeline.back().start, c.start + double(c.buckets - 1) * c.width);
        EXPECT_EQ(stats.timeline.front().success, 1);
        EXPECT_EQ(stats.timeline.back().failure, c.first == c.last ? 0 : 1);
    }
}

// One corrupt 64-bit header time near 2^64 s would otherwise ask for some 3e13 weekly buckets.
TEST_F(TrailStatsTest, AHugeSpanWidensBucketsPastAWeekUpToTheCap)
{
    // 2^64 − 1 written as a double, which rounds to 2^64.
    const double far = 18446744073709551615.0;
    const auto records = numbered({RecordValue(72, t0), RecordValue(72, t0 + 5), RecordValue(72, far).failed()});
    const TrailStats stats = TrailStats::compute(records);

    ASSERT_FALSE(stats.timeline.empty());
    // Widening must bring the bucket count within maxBuckets; the check allows fewer.
    EXPECT_LE(int64_t(stats.timeline.size()), TrailStats::maxBuckets);
    EXPECT_GT(stats.bucketSize, 604800);
    const double weeks = stats.bucketSize / 604800;
    // log2 of the week count, rounded and raised back, must give the count exactly, so the width
    // is a week times a power of two.
    EXPECT_EQ(weeks, std::exp2(std::round(std::log2(weeks)))) << "widened in doublings of a week";
    // Both early records share the first bucket, and the far one lands in the last.
    EXPECT_EQ(stats.timeline.front().success, 2);
    EXPECT_EQ(stats.timeline.back().failure, 1);
    EXPECT_EQ(stats.total, 3);
}

TEST_F(TrailStatsTest, TimesThatCannotBePlacedLeaveTheTimelineEmpty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double first;
        double last;
    };
    const Case cases[] = {
        {"last time not a number", t0, nan},
        {"last time infinite", t0, inf},
        {"first time minus infinity", -inf, t0},
        {"last time beyond any header", t0, 1e300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first record has a subject, so one user is counted even though no timeline is
        // built.
        const auto records = numbered({RecordValue(72, c.first).subject(1, 1), RecordValue(72, c.last).failed()});
        const TrailStats stats = TrailStats::compute(records);
        // A first or last time that is not finite, or too large to place, builds no timeline and
        // leaves the bucket size at 3600, while every count is made as usual.
        EXPECT_TRUE(stats.timeline.empty());
        EXPECT_EQ(stats.bucketSize, 3600);
        EXPECT_EQ(stats.total, 2);
        EXPECT_EQ(stats.failures, 1);
        EXPECT_EQ(stats.uniqueUsers, 1);
    }
}

TEST_F(TrailStatsTest, StrayTimesAreClampedIntoTheTimeline)
{
    // A middle record out of order or without a usable time still lands in a bucket at an end.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The span comes from the first and last records in input order, t0 and t0 + 10, which gives a
    // 1 s width and 11 buckets; the NaN and t0 − 500 records land in the front bucket and t0 + 1e9
    // in the back.
    const auto records = numbered({RecordValue(72, t0), RecordValue(72, nan).failed(), RecordValue(72, t0 - 500),
                                   RecordValue(72, t0 + 1e9).failed(), RecordValue(72, t0 + 10)});
    const TrailStats stats = TrailStats::compute(records);
    ASSERT_EQ(stats.timeline.size(), 11u);
    // Front: t0 and t0 − 500 succeed, and the NaN record is the failed one.
    EXPECT_EQ(stats.timeline.front().success, 2);
    EXPECT_EQ(stats.timeline.front().failure, 1);
    EXPECT_EQ(stats.timeline.back().success, 1);
    EXPECT_EQ(stats.timeline.back().failure, 1);

    // Input sorted backwards still gets one bucket rather than none.
    const auto backwards = numbered({RecordValue(72, t0 + 100), RecordValue(72, t0)});
    // A last time before the first gives one bucket that holds both records.
    const TrailStats reversed = TrailStats::compute(backwards);
    ASSERT_EQ(reversed.timeline.size(), 1u);
    EXPECT_EQ(reversed.timeline[0].success, 2);
}

// Counted in parts side by side, the records must give what one pass gives: values that tie keep
// the order in which they first appeared, even when they first appear in different parts.
TEST_F(TrailStatsTest, PartsCountedSideBySideGiveTheSameStatistics)
{
    constexpr size_t count = 300000;
    RecordBuilder builder(nullptr, count * 8);
    std::vector<AuditRecord> records(count);
    const std::string addresses[] = {"10.0.0.1", "10.0.0.2", "0.0.0.0", "10.0.0.3"};
    for (size_t i = 0; i < count; ++i) {
        AuditRecord &record = records[i];
        record.id = int64_t(i) + 1;
        // Records a hundredth of a second apart, 3000 s in all.
        record.time = t0 + double(i) / 100;
        // One record in seven is event 23; the others cycle through 72, 73 and 74.
        record.event = uint16_t(i % 7 == 0 ? 23 : 72 + i % 3);
        // Every eleventh record is failed.
        record.returnStatus = uint8_t(i % 11 == 0);
        SubjectInfo subject;
        subject.auid = uint32_t(500 + i % 5);
        subject.euid = subject.auid;
        subject.pid = uint32_t(100 + i % 4000);
        // An address that ties with the first one, seen only at the very end.
        subject.terminalAddress = TerminalAddress::fromText(i < 50            ? addresses[0]
                                                            : i >= count - 50 ? addresses[3]
                                                                              : addresses[1 + i % 2])
                                      .value();
        builder.setSubject(subject);
        builder.finish(record, 0, 0);
    }
    // Images that tie too: one only at the start, one only at the end, several shared boxes each.
    for (size_t i = 0; i < 60; ++i) records[i].processImage = std::string("/bin/early");
    // The sixty at each end tie, and /bin/early is listed first because it appears first; the
    // records between carry no image.
    for (size_t i = count - 60; i < count; ++i) records[i].processImage = std::string("/bin/late");
    builder.trim();

    const TrailStats one = TrailStats::compute(records);
    EXPECT_EQ(keys(one.topProcesses), (std::vector<std::string>{"/bin/early", "/bin/late"}));
    EXPECT_EQ(keys(one.remoteAddresses), (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
    // Each pool size must give every field of the one-pass result, ties in the same order
    // included.
    for (const unsigned threads : {3u, 8u}) {
        Parallel::Pool pool(threads);
        const TrailStats many = TrailStats::compute(records, pool);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(many.total, one.total);
        EXPECT_EQ(many.failures, one.failures);
        EXPECT_EQ(many.first, one.first);
        EXPECT_EQ(many.last, one.last);
        EXPECT_EQ(many.uniqueUsers, one.uniqueUsers);
        EXPECT_EQ(many.uniquePIDs, one.uniquePIDs);
        EXPECT_EQ(many.execCount, one.execCount);
        EXPECT_EQ(many.topEvents, one.topEvents);
        EXPECT_EQ(many.classes, one.classes);
        EXPECT_EQ(many.topUsers, one.topUsers);
        EXPECT_EQ(many.topProcesses, one.topProcesses);
        EXPECT_EQ(many.topFailures, one.topFailures);
        EXPECT_EQ(many.remoteAddresses, one.remoteAddresses);
        EXPECT_EQ(many.timeline, one.timeline);
        EXPECT_EQ(many.bucketSize, one.bucketSize);
    }
}

} // namespace
