/*
 * Checks the text formatters and the natural string order: natural comparison under the C locale,
 * durations in chosen units, dates and times, counts, percentages and byte counts. Each case table
 * is run under SCOPED_TRACE so a failure names its case. The fixture sets the default locale to US
 * English before each test and back to C after it. That makes the grouping separators and 12-hour
 * clocks in the expected strings hold, and keeps one test's locale from leaking into the next.
 */
#include "Views/Kit/Formatters.h"
#include "Views/Kit/NaturalCompare.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class FormattersTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(FormattersTest, NaturalOrderUnderTheCLocale)
{
    // Resetting to C here shows the natural order does not depend on the fixture's English locale.
    QLocale::setDefault(QLocale::c());
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"user9", "user10", -1},
        {"user10", "user9", 1},
        {"User2", "user10", -1}, // case ignored
        {"abc", "ABD", -1},
        {"file007", "file7", -1}, // equal numbers: plain order decides, so the order is total
        {"file7", "file7", 0},
        {"a", "a1", -1}, // a prefix first
        {"10.0.0.9", "10.0.0.10", -1},
        {"x99999999999999999999", "x100000000000000000000", -1}, // longer than any integer type
        {"", "a", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int order = naturalCompare(QString(c.a), QString(c.b));
        // Only the sign is compared: (order > 0) - (order < 0) maps any positive result to 1 and
        // any negative one to -1, e.g. 7 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
    }
    QStringList names = {"user10", "user9", "User1", "admin", "user100"};
    // Sorting through naturalLess puts User1 before user9 despite its capital, and user9 before
    // user100 because the numbers are compared by value.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return naturalLess(a, b); });
    EXPECT_EQ(names, QStringList({"admin", "User1", "user9", "user10", "user100"}));
}

TEST_F(FormattersTest, Durations)
{
    using namespace Format;
    struct Case {
        double seconds;
        unsigned units;
        UnitsStyle style;
        int maxUnits;
        const char *expected;
    };
    // The unit sets are bit masks, and a unit left out is never shown, so 90000 seconds in hms
    // comes out as 25 hours rather than a day and an hour.
    const unsigned dhm = days | hours | minutes;
    const unsigned hms = hours | minutes | seconds;
    const Case cases[] = {
        {2 * 86400 + 3 * 3600 + 4 * 60 + 5, dhm, UnitsStyle::abbreviated, 2, "2d 3h"}, // seconds never, two units
        {3600 + 30 * 60, dhm, UnitsStyle::abbreviated, 2, "1h 30m"},
        {86400 + 5 * 60, dhm, UnitsStyle::abbreviated, 2, "1d 5m"}, // the zero hours left out
        {59, dhm, UnitsStyle::abbreviated, 2, "0m"},
        {3600, hms, UnitsStyle::full, 0, "1 hour"},
        {5400, hms, UnitsStyle::full, 0, "1 hour, 30 minutes"},
        {3661, hms, UnitsStyle::full, 0, "1 hour, 1 minute, 1 second"},
        {90000, hms, UnitsStyle::full, 0, "25 hours"},  // no day unit asked for
        {30.9, hms, UnitsStyle::full, 0, "30 seconds"}, // no fraction, not rounded up
        {0, hms, UnitsStyle::full, 0, "0 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // maxUnits caps how many units appear. With 2, the 183845 seconds of the first case give
        // 2d 3h, and the 4 minutes are dropped. With 0, every asked unit that is nonzero is shown,
        // as in 1 hour, 1 minute, 1 second.
        EXPECT_EQ(duration(c.seconds, c.units, c.style, c.maxUnits).toStdString(), c.expected);
    }
}

TEST_F(FormattersTest, DatesInTheLocalZone)
{
    using namespace Format;
    const double t = 1700000000.25; // 2023-11-14 22:13:20.250 UTC; tests run with TZ=UTC
    EXPECT_EQ(dateTime(t, DateStyle::abbreviated, TimeStyle::standard), "Nov 14, 2023, 10:13:20 PM");
    EXPECT_EQ(dateTime(t, DateStyle::abbreviated, TimeStyle::shortened), "Nov 14, 2023, 10:13 PM");
    EXPECT_EQ(dateTime(t, DateStyle::abbreviated, TimeStyle::none), "Nov 14, 2023");
    EXPECT_EQ(dateTime(t, DateStyle::none, TimeStyle::standard), "10:13:20 PM");
    // The zzz pattern shows the fraction of t as milliseconds, so the 0.25 second gives 250.
    EXPECT_EQ(pattern(t, "MMM d, h:mm:ss.zzz AP"), "Nov 14, 10:13:20.250 PM");
    // Switching the default to German partway through shows that the shortened time follows the
    // locale's own clock; TearDown restores C afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(dateTime(t, DateStyle::none, TimeStyle::shortened), "22:13") << "24-hour locales keep their clock";
}

TEST_F(FormattersTest, CountsAndByteCounts)
{
    // The commas come from the fixture's US English grouping.
    EXPECT_EQ(Format::count(1234567), "1,234,567");
    EXPECT_EQ(Format::percent(0.125), "12.5%");
    EXPECT_EQ(Format::percent(0), "0.0%");
    struct Case {
        int64_t bytes;
        const char *expected;
    };
    // Byte counts step by 1000, not 1024, so 1000 bytes is 1 KB. Values round to the digits shown:
    // 999999 reaches 1 MB while 999499 stays 999 KB. Zero is spelled out, and a single byte is
    // singular.
    const Case cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {532, "532 bytes"},    {999, "999 bytes"},  {1000, "1 KB"},
        {12345, "12 KB"},        {999499, "999 KB"},      {999999, "1 MB"},      {1234567, "1.2 MB"}, {5000000, "5 MB"},
        {3450000000, "3.45 GB"}, {2000000000000, "2 TB"}, {12345678, "12.3 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Format::byteCount(c.bytes).toStdString(), c.expected);
    }
}

} // namespace
