/*
 * Draws the store's timeline buckets as stacked bars, with successes at the bottom and failures on
 * top. Count gridlines are labelled on the right, times below the plot, and a band above holds the
 * legend and the hover annotation. layout() computes all geometry afresh from the store's stats
 * and the widget's rect, and painting, hit testing and annotation placement each call it. The
 * marked bucket is kept in m_hoveredBucket as its start time, not its index, and hoveredIndex
 * looks it up again, so no mark shows while no bucket has that start. The pointer, the arrow keys
 * and focus change the mark, while a click on a single bucket, Return, Enter or Space asks the
 * store to show that bucket's events.
 */
#include "Views/Overview/ActivityTimeline.h"

#include "Store/AuditStore.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/Style.h"
#include "Views/Overview/DashboardTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace {

// A bar covers 88% of its bucket and the marker rule sits at half that, at the bar's middle; with
// a 60-unit bucket, the bar is 52.8 wide and the rule is at 26.4.
constexpr double barFraction = 0.88;
constexpr double ruleFraction = barFraction / 2;
constexpr int axisGap = 6;   // between the plot and its axis labels
constexpr int legendGap = 8; // between the legend and the plot
constexpr int legendDot = 8;
constexpr int annotationPadding = 6;
constexpr int annotationLineGap = 2;
constexpr qreal annotationRadius = 6;
// Used to set how many time ticks are asked for from the plot's width.
constexpr int minTickSpacing = 90; // pixels per time label

// The hover annotation's fonts and size: it sits in the band above the plot.
QFont annotationHeadFont()
{
    return Style::semibold(Style::caption());
}
QFont annotationCountFont()
{
    return Style::caption2();
}
double annotationHeight()
{
    // The annotation's height is the head line, the gap, the count line and the padding above and
    // below.
    return QFontMetricsF(annotationHeadFont()).height() + annotationLineGap
           + QFontMetricsF(annotationCountFont()).height() + 2 * annotationPadding;
}

// A chart with a description; its value is the marked bucket.
class TimelineAccessible : public QAccessibleWidget {
public:
    explicit TimelineAccessible(ActivityTimeline *timeline) : QAccessibleWidget(timeline, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override
    {
        // The value is the two annotation lines joined with ", ", and it is empty while no bucket
        // is marked.
        if (t == QAccessible::Value)
            return static_cast<const ActivityTimeline *>(widget())->annotationLines().join(QStringLiteral(", "));
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *timelineAccessible(const QString &className, QObject *object)
{
    // Answers only for ActivityTimeline widgets; for anything else it returns null, so Qt can try
    // other factories.
    if (className == QLatin1String("ActivityTimeline") && object && object->isWidgetType())
        return new TimelineAccessible(static_cast<ActivityTimeline *>(object));
    return nullptr;
}

} // namespace

struct ActivityTimeline::Layout {
    QRectF plot;
    QRectF band; // above the plot: the legend, and the annotation while hovering
    QRectF legend;
    std::optional<TimelineDomain> domain;
    std::vector<double> counts;
    std::vector<double> times;
    double timeStep = 0;
};

ActivityTimeline::ActivityTimeline(AuditStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    // The function-local static makes the factory install once, on the first construction; the
    // comma expression gives the static a value.
    static const bool accessible = (QAccessible::installFactory(timelineAccessible), true);
    Q_UNUSED(accessible);
    setMouseTracking(true);
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Activity timeline"));
    // A stats change refreshes the accessible description and repaints, which recomputes the
    // layout.
    connect(m_store, &AuditStore::statsChanged, this, [this] {
        describe();
        update();
    });
    describe();
}

void ActivityTimeline::describe()
{
    setAccessibleDescription(timelineDescription(m_store->stats()));
}

QSize ActivityTimeline::sizeHint() const
{
    return {600, chartHeight};
}
QSize ActivityTimeline::minimumSizeHint() const
{
    return {200, chartHeight};
}

ActivityTimeline::Layout ActivityTimeline::layout() const
{
    const TrailStats &stats = m_store->stats();
    const QFontMetricsF labels(Style::caption());
    Layout l;
    l.domain = timelineDomain(stats.timeline, stats.bucketSize);
    int64_t maxCount = 0;
    // The scale covers the tallest stacked bar, that is success plus failure.
    for (const TimeBucket &b : stats.timeline) maxCount = std::max(maxCount, b.success + b.failure);
    l.counts = countTicks(double(maxCount));

    double labelWidth = 0;
    for (double v : l.counts) labelWidth = std::max(labelWidth, labels.horizontalAdvance(Format::count(int64_t(v))));
    const double legendHeight = labels.height();
    const QRectF all = QRectF(rect());
    // The band above the plot holds the legend at its foot and is tall enough for the hover
    // annotation, which never covers the bars.
    const double bandHeight = std::max(legendHeight, annotationHeight());
    // The band spans the full width, with the legend at its foot.
    l.band = QRectF(all.left(), all.top(), all.width(), bandHeight);
    l.legend = QRectF(all.left(), all.top() + bandHeight - legendHeight, all.width(), legendHeight);
    // Counts along the trailing edge, times below.
    l.plot = QRectF(all.left() + 1, all.top() + bandHeight + legendGap,
                    std::max(0.0, all.width() - labelWidth - axisGap - 2),
                    std::max(0.0, all.height() - bandHeight - legendGap - labels.height() - axisGap));
    // About one time tick per 90 px, with at least one: a 500 px plot asks for 5 ticks. timeStep
    // is filled for the labels.
    if (l.domain) l.times = timeTicks(*l.domain, std::max(1, int(l.plot.width() / minTickSpacing)), &l.timeStep);
    return l;
}

QRectF ActivityTimeline::plotArea() const
{
    return layout().plot;
}

std::optional<size_t> ActivityTimeline::hoveredIndex() const
{
    if (!m_hoveredBucket) return std::nullopt;
    const auto &timeline = m_store->stats().timeline;
    const auto it = std::find_if(timeline.begin(), timeline.end(),
                                 [&](const TimeBucket &b) { return b.start == *m_hoveredBucket; });
    // Gives no index when no current bucket has the marked start, for example after the stats
    // change.
    if (it == timeline.end()) return std::nullopt;
    return size_t(it - timeline.begin());
}

QStringList ActivityTimeline::annotationLines() const
{
    const auto index = hoveredIndex();
    if (!index) return {};
    const TimeBucket &bucket = m_store->stats().timeline[*index];
    return {bucketLabel(bucket.start), bucketCountsText(bucket)};
}

// The outer optional is empty when the point cannot be mapped to a time; the inner one comes from
// bucketIndexAt for that time.
std::optional<std::optional<size_t>> ActivityTimeline::bucketAt(QPointF p) const
{
    const Layout l = layout();
    if (!l.domain || l.plot.width() <= 0) return std::nullopt;
    const auto time = timeAtX(p.x() - l.plot.left(), l.plot.width(), *l.domain);
    if (!time) return std::nullopt;
    return bucketIndexAt(m_store->stats().timeline, *time);
}

void ActivityTimeline::mark(std::optional<size_t> bucket)
{
    std::optional<double> hovered;
    // The mark is stored as the bucket's start time, so it follows that bucket through later stats
    // changes.
    if (bucket) hovered = m_store->stats().timeline[*bucket].start;
    // An unchanged mark causes no repaint and no accessibility event.
    if (hovered == m_hoveredBucket) return;
    m_hoveredBucket = hovered;
    update();
    // The value-change event is built only while assistive technology is active.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, annotationLines().join(QStringLiteral(", ")));
        QAccessible::updateAccessibility(&changed);
    }
}

void ActivityTimeline::mouseMoveEvent(QMouseEvent *event)
{
    const auto found = bucketAt(event->position());
    // A point that maps to no time leaves the mark as it is; a time that falls in no bucket clears
    // it.
    if (found) mark(*found);
}

void ActivityTimeline::leaveEvent(QEvent *)
{
    // While the widget has focus, the keyboard mark outlives the pointer leaving.
    if (!hasFocus()) mark(std::nullopt);
}

void ActivityTimeline::keyPressEvent(QKeyEvent *event)
{
    const size_t count = m_store->stats().timeline.size();
    const std::optional<size_t> marked = hoveredIndex();
    // With no buckets, or with a modifier held, the key goes to QWidget.
    if (count == 0 || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    // Left with no mark, or at bucket 0, goes to 0. Right clamps at the last bucket: with 10
    // buckets and 9 marked, it stays at 9.
    case Qt::Key_Left: mark(marked && *marked > 0 ? *marked - 1 : 0); break;
    case Qt::Key_Right: mark(marked ? std::min(*marked + 1, count - 1) : 0); break;
    case Qt::Key_Home: mark(0); break;
    case Qt::Key_End: mark(count - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Activation needs a marked bucket.
        if (marked) showBucket(*marked);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ActivityTimeline::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Gaining focus with no mark marks the first bucket, so the keys have a place to start.
    if (!m_hoveredBucket && !m_store->stats().timeline.empty()) mark(0);
    update();
}

void ActivityTimeline::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Losing focus clears the mark only when the pointer is not over the chart.
    if (!underMouse()) mark(std::nullopt);
    update();
}

void ActivityTimeline::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const auto found = bucketAt(event->position());
    // A press outside any bucket stores no bucket.
    m_pressedBucket = found ? *found : std::nullopt;
}

void ActivityTimeline::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // A click is a press and a release on one bucket; a drag from one to another is none.
    const std::optional<size_t> pressed = std::exchange(m_pressedBucket, std::nullopt);
    const auto found = bucketAt(event->position());
    // The release must land on a bucket, and on the same bucket as the press.
    if (!found || !*found || pressed != *found) return;
    showBucket(**found);
}

void ActivityTimeline::showBucket(size_t index)
{
    const TrailStats &stats = m_store->stats();
    const TimeBucket bucket = stats.timeline[index];
    EventFilter filter;
    filter.start = bucket.start;
    // The filter covers one bucket: a start of 3600 with a bucket size of 600 asks for 3600 to
    // 4200.
    filter.end = bucket.start + stats.bucketSize;
    filter.label = bucketLabel(bucket.start).toStdString();
    m_store->showEvents(std::move(filter));
}

double ActivityTimeline::ruleAt(const Layout &l, size_t bucket) const
{
    const TrailStats &stats = m_store->stats();
    // The rule is placed ruleFraction of a bucket past its start, mapped into plot coordinates.
    return l.plot.left()
           + xAtTime(stats.timeline[bucket].start + ruleFraction * stats.bucketSize, l.plot.width(), *l.domain);
}

QRectF ActivityTimeline::annotationBox(const Layout &l, double ruleX) const
{
    // Above the plot, centred on the rule and moved sideways to stay inside; it may cover the
    // legend while the pointer is over the chart, never the bars.
    const QStringList lines = annotationLines();
    if (lines.size() < 2) return {};
    const double boxWidth = std::max(QFontMetricsF(annotationHeadFont()).horizontalAdvance(lines[0]),
                                     QFontMetricsF(annotationCountFont()).horizontalAdvance(lines[1]))
                            + 2 * annotationPadding;
    // The box is clamped inside the widget; a box wider than the widget starts at 0.
    const double left = std::clamp(ruleX - boxWidth / 2, 0.0, std::max(0.0, width() - boxWidth));
    // The box's bottom is aligned with the band's bottom, just above the plot.
    return QRectF(left, l.band.bottom() - annotationHeight(), boxWidth, annotationHeight());
}

QRectF ActivityTimeline::annotationArea() const
{
    const auto hovered = hoveredIndex();
    const Layout l = layout();
    // Without a mark or a time domain there is no box.
    if (!hovered || !l.domain) return {};
    return annotationBox(l, ruleAt(l, *hovered));
}

void ActivityTimeline::paintEvent(QPaintEvent *)
{
    const TrailStats &stats = m_store->stats();
    const Layout l = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = Style::caption();
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont);
    const QColor text = Style::primaryText();
    const QColor secondary = Style::secondaryText();
    const QColor grid = Style::withOpacity(Style::separator(), 0.5);
    const QColor successColour = Style::withOpacity(Style::accent(), 0.75);
    const QColor failureColour = Style::red();

    // Legend, trailing: "Success" then "Failure".
    {
        // The legend is laid out from the right edge leftwards, each entry as its text, a 4 px
        // gap, the dot, then 12 px before the next entry, so "Failure" ends up rightmost.
        double x = l.legend.right();
        const std::array<std::pair<QString, QColor>, 2> entries = {std::pair{QStringLiteral("Failure"), failureColour},
                                                                   std::pair{QStringLiteral("Success"), successColour}};
        for (const auto &[name, colour] : entries) {
            const double w = fm.horizontalAdvance(name);
            x -= w;
            p.setPen(secondary);
            p.drawText(QRectF(x, l.legend.top(), w, l.legend.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
            x -= 4 + legendDot;
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(x, l.legend.center().y() - legendDot / 2.0, legendDot, legendDot));
            x -= 12;
        }
    }

    // When there is no room for a plot, only the legend is drawn.
    if (l.plot.width() <= 0 || l.plot.height() <= 0) return;
    // The largest tick becomes the plot's top. With a plot bottom of 200, a height of 100 and a
    // top of 50, a count of 25 sits at y 150.
    const double top = l.counts.back();
    auto yAt = [&](double count) { return l.plot.bottom() - count / top * l.plot.height(); };

    // Count gridlines and labels.
    for (double v : l.counts) {
        const double y = yAt(v);
        // The zero line is solid and the others are dashed.
        p.setPen(QPen(grid, 1, v == 0 ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
        p.setPen(secondary);
        p.drawText(QRectF(l.plot.right() + axisGap, y - fm.height() / 2, width() - l.plot.right() - axisGap,
                          fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, Format::count(int64_t(v)));
    }
    // The count axis is drawn even when there is no time domain.
    if (!l.domain) return;

    // Time gridlines and labels; a label that would run past either end is left out.
    for (double t : l.times) {
        const double x = l.plot.left() + xAtTime(t, l.plot.width(), *l.domain);
        p.setPen(QPen(grid, 1, Qt::DashLine));
        p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
        const QString label = timeAxisLabel(t, l.timeStep);
        const double w = fm.horizontalAdvance(label);
        if (x - w / 2 < 0 || x + w / 2 > width()) continue;
        p.setPen(secondary);
        p.drawText(QRectF(x - w / 2, l.plot.bottom() + axisGap, w, fm.height()), Qt::AlignCenter, label);
    }

    // Bars: successes from 0, failures stacked on them. At least a hair wide, so that buckets of
    // a long trail stay visible.
    p.setPen(Qt::NoPen);
    // The bars are filled without antialiasing; it is turned back on after the loop for the rule
    // and the annotation.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const TimeBucket &b : stats.timeline) {
        const double x0 = l.plot.left() + xAtTime(b.start, l.plot.width(), *l.domain);
        const double x1 = l.plot.left() + xAtTime(b.start + barFraction * stats.bucketSize, l.plot.width(), *l.domain);
        // A bar never falls below 1 px wide.
        const double w = std::max(1.0, x1 - x0);
        const double ySuccess = yAt(double(b.success));
        const double yTotal = yAt(double(b.success + b.failure));
        if (b.success > 0) p.fillRect(QRectF(x0, ySuccess, w, l.plot.bottom() - ySuccess), successColour);
        // The failure part fills from the total's height down to the top of the success part.
        if (b.failure > 0) p.fillRect(QRectF(x0, yTotal, w, ySuccess - yTotal), failureColour);
    }
    p.setRenderHint(QPainter::Antialiasing, true);

    // The rule and the annotation are drawn only while a bucket is marked.
    const auto hovered = hoveredIndex();
    if (!hovered) return;
    const double ruleX = ruleAt(l, *hovered);
    p.setPen(QPen(Style::withOpacity(secondary, 0.40), 1.5));
    p.drawLine(QPointF(ruleX, l.plot.top()), QPointF(ruleX, l.plot.bottom()));

    const QStringList lines = annotationLines();
    const QFont headFont = annotationHeadFont();
    const QFont countFont = annotationCountFont();
    const QFontMetricsF headMetrics(headFont), countMetrics(countFont);
    const QRectF box = annotationBox(l, ruleX);
    const double boxWidth = box.width();
    // Joins the rule to the bottom of the box across the gap above the plot.
    p.drawLine(QPointF(ruleX, box.bottom()), QPointF(ruleX, l.plot.top()));
    QPainterPath path;
    path.addRoundedRect(box, annotationRadius, annotationRadius);
    // The box is a rounded rectangle with a nearly opaque background and a grid-coloured border.
    const QColor material = Style::withOpacity(Style::secondaryBackground(), 0.92);
    p.setPen(QPen(grid, 1));
    p.setBrush(material);
    p.drawPath(path);
    p.setPen(text);
    p.setFont(headFont);
    p.drawText(QRectF(box.left() + annotationPadding, box.top() + annotationPadding, boxWidth, headMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, lines[0]);
    p.setFont(countFont);
    p.drawText(QRectF(box.left() + annotationPadding,
                      box.top() + annotationPadding + headMetrics.height() + annotationLineGap, boxWidth,
                      countMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, lines[1]);
}
