/*
 * Tests the pure text helpers behind the Overview dashboard: the span line under the title, the
 * failure percentage, the six stat tiles, the window subtitle, the timeline's bucket caption,
 * counts and description, and the time axis labels. Each fixture test fixes the default locale to
 * US English first, so digit grouping, month names and AM/PM come out as the literal strings
 * expected. Inputs are built by hand, so every expected string can be traced from the numbers in
 * the test.
 */
#include "Views/Overview/DashboardTexts.h"
#include "Views/Overview/OverviewCardData.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class DashboardTextsTest : public ::testing::Test {
protected:
    // QLocale::setDefault is process-wide, so this locale stays in force after the test ends.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(DashboardTextsTest, SpanLineJoinsBothTimesAndAnAbbreviatedDuration)
{
    const double first = 1700000000; // Nov 14, 2023 10:13:20 PM UTC
    // Each span is paired with the duration that must close the line. For example, 2 days, 3
    // hours, 4 minutes and 5 seconds keeps only its two largest units ("2d 3h"). A day and four
    // minutes skips the zero hours ("1d 4m"). Fifty-nine spare seconds are dropped, not rounded up
    // ("1h 30m", "5m").
    struct Case {
        const char *name;
        double span;
        const char *duration;
    } cases[] = {
        {"two units at most, seconds never", 2 * 86400 + 3 * 3600 + 4 * 60 + 5, "2d 3h"},
        {"zero units left out", 86400 + 4 * 60, "1d 4m"},
        {"hours and minutes", 3600 + 30 * 60 + 59, "1h 30m"},
        {"minutes only", 5 * 60 + 59, "5m"},
    };
    for (const Case &c : cases) {
        const QString line = spanLine(first, first + c.span);
        // Only the suffix after the separator "  ·  " is checked here, so these cases do not
        // depend on how the two times are formatted.
        EXPECT_TRUE(line.endsWith(QStringLiteral("  ·  ") + c.duration)) << c.name << ": " << line.toStdString();
    }
    // Sixty-one seconds later gives an end of 10:14:21 PM on the same day and a duration of "1m",
    // with the odd second dropped.
    const QString line = spanLine(first, first + 61);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Nov 14, 2023"))) << line.toStdString();
    // The end time repeats its date even when it falls on the start's day, and an en dash joins
    // the two.
    EXPECT_TRUE(line.contains(QStringLiteral("10:13:20 PM – Nov 14, 2023"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("10:14:21 PM  ·  1m"))) << line.toStdString();

    // A missing start or end, or both, gives an empty line rather than a partial one.
    EXPECT_TRUE(spanLine(first, std::nullopt).isEmpty());
    EXPECT_TRUE(spanLine(std::nullopt, first).isEmpty());
    EXPECT_TRUE(spanLine(std::nullopt, std::nullopt).isEmpty());
}

TEST_F(DashboardTextsTest, FailurePercentHasOneFractionalDigit)
{
    // One decimal place, rounded: 1/3 is 33.33…% and shows as "33.3%", while 2/3 is 66.66…% and
    // rounds up to "66.7%".
    EXPECT_EQ(failurePercentText(1, 3), QStringLiteral("33.3%"));
    EXPECT_EQ(failurePercentText(0, 5), QStringLiteral("0.0%"));
    EXPECT_EQ(failurePercentText(2, 3), QStringLiteral("66.7%"));
    // A total of zero gives no text at all instead of a division by zero.
    EXPECT_EQ(failurePercentText(0, 0), std::nullopt);
}

// Only the severity is set; every other field keeps its default, which is all summarizeFindings
// needs here.
Finding finding(Severity severity)
{
    Finding f;
    f.severity = severity;
    return f;
}

TEST_F(DashboardTextsTest, TilesReadTheStatsFindingsAndSources)
{
    TrailStats stats;
    stats.total = 12345;
    stats.failures = 1;
    stats.execCount = 7;
    stats.uniqueUsers = 3;
    stats.uniquePIDs = 1500;
    // One medium, one critical and one low finding: summarizeFindings gives a total of 3, of which
    // 1 is high or critical.
    const std::vector<Finding> findings = {finding(Severity::medium), finding(Severity::critical),
                                           finding(Severity::low)};
    const FindingsSummary summary = summarizeFindings(findings);
    // The fields are, in order: the stats, the number of trail files (2), the findings total, the
    // high-or-critical count, and the number of process images (1234). These feed the details "2
    // trail file(s)" and "1,234 process images" below.
    const auto tiles = overviewTiles({stats, 2, summary.total, summary.highOrCritical(), 1234});

    // The Failures detail is "0.0%" because 1 of 12,345 is about 0.008%, which rounds to zero at
    // one decimal place.
    struct Expected {
        const char *title, *value;
        std::optional<QString> detail;
        const char *symbol;
        TileTint tint;
    } expected[] = {
        {"Records", "12,345", QStringLiteral("2 trail file(s)"), "doc.text.magnifyingglass", TileTint::accent},
        {"Failures", "1", QStringLiteral("0.0%"), "xmark.octagon", TileTint::red},
        {"Findings", "3", QStringLiteral("1 high or critical"), "exclamationmark.shield", TileTint::orange},
        {"Executions", "7", QStringLiteral("1,234 process images"), "terminal", TileTint::purple},
        {"Users", "3", QStringLiteral("distinct audit/effective ids"), "person.2", TileTint::teal},
        {"PIDs", "1,500", QStringLiteral("distinct subjects"), "number", TileTint::indigo},
    };
    // Tiles are compared by position, so their order (Records, Failures, Findings, Executions,
    // Users, PIDs) is part of what is tested.
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(tiles[i].title, expected[i].title);
        EXPECT_EQ(tiles[i].value, expected[i].value);
        EXPECT_EQ(tiles[i].detail, expected[i].detail);
        EXPECT_EQ(tiles[i].symbol, expected[i].symbol);
        EXPECT_EQ(tiles[i].tint, expected[i].tint);
    }
}

TEST_F(DashboardTextsTest, EmptyStatsGiveZerosAndAGreenFindingsTile)
{
    // A default TrailStats has every count at zero.
    const TrailStats stats;
    const std::vector<Finding> mediumOnly = {finding(Severity::medium), finding(Severity::info)};
    // Two findings, neither high nor critical: the Findings tile shows 2, and every other tile
    // shows 0.
    auto tiles = overviewTiles({stats, 0, 2, summarizeFindings(mediumOnly).highOrCritical(), 0});
    for (const TileContent &t : tiles) EXPECT_EQ(t.value, t.title == "Findings" ? "2" : "0") << t.title.toStdString();
    EXPECT_EQ(tiles[1].detail, std::nullopt); // no percentage of nothing
    EXPECT_EQ(tiles[2].detail, QStringLiteral("0 high or critical"));
    // The tint depends only on the high-or-critical count. It is green at zero, even though two
    // findings exist.
    EXPECT_EQ(tiles[2].tint, TileTint::green);

    // With no findings at all, the tile still says "0 high or critical" and stays green.
    tiles = overviewTiles({stats, 0, 0, summarizeFindings({}).highOrCritical(), 0});
    EXPECT_EQ(tiles[2].value, "0");
    EXPECT_EQ(tiles[2].detail, QStringLiteral("0 high or critical"));
    EXPECT_EQ(tiles[2].tint, TileTint::green);
    // A single high finding is enough to turn the tile orange.
    EXPECT_EQ(overviewTiles({stats, 0, 1, summarizeFindings({finding(Severity::high)}).highOrCritical(), 0})[2].tint,
              TileTint::orange);
    // Until the findings are summed up the tile has its figure but no detail.
    EXPECT_EQ(overviewTiles({stats, 0, 4, std::nullopt, 0})[2].value, "4");
    EXPECT_EQ(overviewTiles({stats, 0, 4, std::nullopt, 0})[2].detail, std::nullopt);
}

TEST_F(DashboardTextsTest, WindowSubtitleNamesTheSourcesInLoadOrder)
{
    TrailSource a, b;
    a.name = "a";
    b.name = "b";
    // Source names are joined with ", " in the order they were given. No sources gives a null
    // QString.
    EXPECT_EQ(windowSubtitle({a, b}), QStringLiteral("a, b"));
    EXPECT_EQ(windowSubtitle({}), QString());
}

TEST(DashboardTexts, BucketCaptionNamesTheSizeInFullUnits)
{
    // The size is spelled out in whole units with singular or plural names. For example, 5400 s is
    // "1 hour, 30 minutes", 3661 s names all three units, and 86400 s stays "24 hours" instead of
    // becoming a day.
    struct Case {
        double size;
        const char *text;
    } cases[] = {
        {3600, "Bucket size: 1 hour. Click a bar to drill into that interval."},
        {5400, "Bucket size: 1 hour, 30 minutes. Click a bar to drill into that interval."},
        {86400, "Bucket size: 24 hours. Click a bar to drill into that interval."},
        {3661, "Bucket size: 1 hour, 1 minute, 1 second. Click a bar to drill into that interval."},
        {30, "Bucket size: 30 seconds. Click a bar to drill into that interval."},
    };
    for (const Case &c : cases) EXPECT_EQ(bucketSizeCaption(c.size).toStdString(), c.text) << c.size;
}

TEST(DashboardTexts, BucketCountsText)
{
    // The bucket's fields are its start, its succeeded count and its failed count; both counts are
    // grouped as numbers.
    EXPECT_EQ(bucketCountsText({0, 5, 2}), QStringLiteral("5 ok · 2 failed"));
    EXPECT_EQ(bucketCountsText({0, 12345, 0}), QStringLiteral("12,345 ok · 0 failed"));
}

// What a reader is told the timeline shows: the buckets' span, the totals and the busiest bucket,
// wherever it lies.
TEST_F(DashboardTextsTest, TimelineDescriptionNamesTheSpanTotalsAndTheBusiestBucket)
{
    TrailStats stats;
    stats.bucketSize = 3600;
    // Three hourly buckets of (start, succeeded, failed). Succeeded totals 200+100+3 = 303, and
    // failed totals 1+1140+0 = 1,141. The busiest bucket is the middle one, with 100+1140 = 1,240
    // records, so it does not have to be the first or the last.
    stats.timeline = {{1700038800, 200, 1}, {1700042400, 100, 1140}, {1700046000, 3, 0}};
    EXPECT_EQ(timelineDescription(stats).toStdString(),
              "Records over time, one bar for every 1 hour from Nov 15, 2023, 9:00 AM to Nov 15, 2023, 11:00 AM: "
              "303 succeeded, 1,141 failed. The busiest, Nov 15, 2023, 10:00 AM, holds 1,240.");
    // An empty timeline gets its own sentence instead of a description with no buckets.
    EXPECT_EQ(timelineDescription(TrailStats()), QStringLiteral("No records over time."));
}

// A step under a day labels times, with seconds only when the step is under a minute. A label that
// lands exactly on midnight, or a step of a whole day, names the date instead.
TEST_F(DashboardTextsTest, TimeAxisLabelsNameTheDayAtMidnight)
{
    const double tenOClock = 1700042400; // Nov 15, 2023 10:00:00 AM UTC
    const double midnight = 1700006400;  // Nov 15, 2023 00:00:00 UTC
    struct Case {
        double time, step;
        const char *label;
    } cases[] = {
        {tenOClock, 3600, "10:00 AM"}, {tenOClock + 900, 900, "10:15 AM"},  {midnight, 3600, "Nov 15"},
        {tenOClock, 86400, "Nov 15"},  {tenOClock + 30, 30, "10:00:30 AM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(timeAxisLabel(c.time, c.step).toStdString(), c.label) << c.time << " " << c.step;
}

} // namespace
