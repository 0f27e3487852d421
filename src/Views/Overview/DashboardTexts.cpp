/*
 * Turns the store's statistics and counts into the Overview's strings: the loaded span, bucket
 * labels and caption, the timeline's spoken description, time-axis labels, the six tile contents
 * and the window subtitle. Each function reads only its arguments and formats through the Format
 * helpers, so DashboardView can call them on every refresh and they can be checked without a
 * widget. bucketLabel is shared by the timeline description, and overviewTiles builds on
 * failurePercentText.
 */
#include "Views/Overview/DashboardTexts.h"

#include "Views/Kit/Formatters.h"
#include "Views/Kit/SymbolNames.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

QString spanLine(std::optional<double> first, std::optional<double> last)
{
    // A missing time on either side yields an empty string, which DashboardView::refreshHeader
    // uses to hide the span label.
    if (!first || !last) return {};
    auto stamp = [](double t) {
        return Format::dateTime(t, Format::DateStyle::abbreviated, Format::TimeStyle::standard);
    };
    // The duration is last minus first, written in days, hours and minutes with abbreviated units.
    return stamp(*first) + QStringLiteral(" – ") + stamp(*last) + QStringLiteral("  ·  ")
           + Format::duration(*last - *first, Format::days | Format::hours | Format::minutes,
                              Format::UnitsStyle::abbreviated, 2);
}

QString bucketLabel(double start)
{
    return Format::dateTime(start, Format::DateStyle::abbreviated, Format::TimeStyle::shortened);
}

QString bucketCountsText(const TimeBucket &bucket)
{
    return QStringLiteral("%1 ok · %2 failed").arg(Format::count(bucket.success), Format::count(bucket.failure));
}

QString bucketSizeCaption(double bucketSize)
{
    return QStringLiteral("Bucket size: ")
           + Format::duration(bucketSize, Format::hours | Format::minutes | Format::seconds, Format::UnitsStyle::full)
           + QStringLiteral(". Click a bar to drill into that interval.");
}

QString timelineDescription(const TrailStats &stats)
{
    const std::vector<TimeBucket> &buckets = stats.timeline;
    // An empty timeline gets its own sentence, so the busiest-bucket search below never starts
    // from the front of an empty vector.
    if (buckets.empty()) return QStringLiteral("No records over time.");
    // Totals are summed in 64 bits over all buckets.
    int64_t success = 0, failure = 0;
    // The first bucket is the starting candidate and only a strictly larger total replaces it, so
    // ties go to the earliest: totals 4, 7, 7 pick the second bucket.
    const TimeBucket *busiest = &buckets.front();
    for (const TimeBucket &bucket : buckets) {
        success += bucket.success;
        failure += bucket.failure;
        if (bucket.success + bucket.failure > busiest->success + busiest->failure) busiest = &bucket;
    }
    const QString size = Format::duration(stats.bucketSize, Format::hours | Format::minutes | Format::seconds,
                                          Format::UnitsStyle::full);
    return QStringLiteral("Records over time, one bar for every %1 from %2 to %3: %4 succeeded, %5 failed. The "
                          "busiest, %6, holds %7.")
        .arg(size, bucketLabel(buckets.front().start), bucketLabel(buckets.back().start), Format::count(success),
             Format::count(failure), bucketLabel(busiest->start), Format::count(busiest->success + busiest->failure));
}

QString timeAxisLabel(double time, double step)
{
    // Days, and midnight on a finer axis, name the day, so a trail over several days stays readable.
    if (step >= 86400 || Format::fromSeconds(time).time() == QTime(0, 0))
        return Format::pattern(time, QStringLiteral("MMM d"));
    // Steps of a minute or more use the shortened time style; finer steps use the standard style.
    if (step >= 60) return Format::dateTime(time, Format::DateStyle::none, Format::TimeStyle::shortened);
    return Format::dateTime(time, Format::DateStyle::none, Format::TimeStyle::standard);
}

std::optional<QString> failurePercentText(int64_t failures, int64_t total)
{
    // A zero or negative total gives nothing instead of dividing by zero, so the Failures tile
    // then has no detail line.
    if (total <= 0) return std::nullopt;
    // Format::percent gets a fraction: 3 failures of 40 records pass 0.075.
    return Format::percent(double(failures) / double(total));
}

std::array<TileContent, 6> overviewTiles(const TileInputs &in)
{
    auto number = [](int64_t n) { return Format::count(n); };
    // Until the count is known the Findings tile has no detail; once known, even a count of 0
    // gives a detail line.
    const std::optional<QString> severe =
        in.highOrCritical ? std::optional(QStringLiteral("%1 high or critical").arg(Format::count(*in.highOrCritical)))
                          : std::nullopt;
    // Entry order must match DashboardView's tile columns and its actions array, which use the
    // same index. The Findings tint is orange only when the high-or-critical count is known and
    // above zero, green otherwise, including while it is unknown.
    return {{
        {QStringLiteral("Records"), number(in.stats.total),
         QStringLiteral("%1 trail file(s)").arg(Format::count(in.sourceCount)), Symbol::docTextMagnifyingGlass,
         TileTint::accent},
        {QStringLiteral("Failures"), number(in.stats.failures), failurePercentText(in.stats.failures, in.stats.total),
         Symbol::xmarkOctagon, TileTint::red},
        {QStringLiteral("Findings"), number(in.findingCount), severe, Symbol::exclamationMarkShield,
         in.highOrCritical.value_or(0) > 0 ? TileTint::orange : TileTint::green},
        {QStringLiteral("Executions"), number(in.stats.execCount),
         QStringLiteral("%1 process images").arg(Format::count(in.processCount)), Symbol::terminal, TileTint::purple},
        {QStringLiteral("Users"), number(in.stats.uniqueUsers), QStringLiteral("distinct audit/effective ids"),
         Symbol::person2, TileTint::teal},
        {QStringLiteral("PIDs"), number(in.stats.uniquePIDs), QStringLiteral("distinct subjects"), Symbol::number,
         TileTint::indigo},
    }};
}

QString windowSubtitle(const std::vector<TrailSource> &sources)
{
    QStringList names;
    // Names keep the sources' order; no sources give an empty subtitle.
    for (const TrailSource &s : sources) names << QString::fromStdString(s.name);
    return names.join(QStringLiteral(", "));
}
