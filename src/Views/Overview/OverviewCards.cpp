/*
 * Builds the Overview's findings and event-class cards and the clickable row both use for their
 * entries. FindingsCard shows a busy indicator while DashboardView's findings pass runs, and on
 * each summary rebuilds its content as per-severity counts plus the notable findings, each opening
 * the Findings screen. EventClassesCard reads class counts from the store and rebuilds a ring
 * chart with a legend whose rows open Events filtered to that class, installing an accessibility
 * factory once so the chart view is exposed as a single chart. Both rebuild by clearing their
 * content layout first.
 */
#include "Views/Overview/OverviewCards.h"

#include "Store/AuditStore.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Divider.h"
#include "Views/Kit/ElidedLabel.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/SymbolLabel.h"
#include "Views/Kit/SymbolNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QProgressBar>
#include <QVBoxLayout>

#include <array>

namespace {

// The size of the other screens' busy indicators.
constexpr int countRowSpacing = 8;
constexpr int countTileSpacing = 2;
constexpr int rowSpacing = 8;
constexpr int rowTextSpacing = 1;
constexpr int classesSpacing = 16;
constexpr int chartSize = 150;
constexpr double holeSize = 0.6;
constexpr double sectorGap = 1.5;
constexpr int legendSpacing = 5;
constexpr int legendDot = 8;
constexpr int legendKeyWidth = 22;
constexpr int legendPartSpacing = 6;

// Plain-text format, so record text is never parsed as markup.
QLabel *label(const QString &text, const QFont &font, const Style::Tone &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    Style::setTextStyle(l, font, colour);
    return l;
}

// A chart view reads as a chart whose description says what it shows; what draws it inside is no
// part of it.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget *chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *chartAccessible(const QString &className, QObject *object)
{
    // The factory claims only QChartView widgets; returning nullptr leaves every other class to
    // Qt's other factories.
    if (className == QLatin1String("QChartView") && object && object->isWidgetType())
        return new ChartAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// A count whose digits line up with the counts beside it.
QLabel *figure(const QString &text, const QFont &font, const Style::Tone &colour, QWidget *parent)
{
    auto *l = new EqualDigitsLabel(text, parent);
    Style::setTextStyle(l, font, colour);
    return l;
}

} // namespace

void clearLayout(QLayout *layout)
{
    // Takes items from the front until none are left, deleting each widget and recursing into
    // nested layouts, so a refresh starts from an empty layout.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) delete w;
        if (QLayout *inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

ClickableRow::ClickableRow(std::function<void()> action, QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so clicking a row does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An empty action connects nothing, leaving a row that takes focus but does nothing when
    // clicked.
    if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
}

QSize ClickableRow::sizeHint() const
{
    // The size comes from the layout the caller installs on the row; without one an invalid size
    // is reported.
    return layout() ? layout()->sizeHint() : QSize();
}

QSize ClickableRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize();
}

void ClickableRow::paintEvent(QPaintEvent *)
{
    // Its labels paint themselves; the window rings the focus.
}

void ClickableRow::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter without modifiers click the row; every other key, Space included, goes to
    // QAbstractButton's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Findings

FindingsCard::FindingsCard(AuditStore *store, QWidget *parent)
    : Card(QStringLiteral("Findings"), Symbol::exclamationMarkShield, parent), m_store(store)
{
    m_busy = busyIndicator("derivingIndicator", header());
    header()->layout()->addWidget(m_busy);
}

void FindingsCard::setDeriving(bool deriving)
{
    // Driven by DashboardView's m_summarizing callback.
    m_busy->setVisible(deriving);
}

void FindingsCard::refresh(const FindingsSummary &summary)
{
    QVBoxLayout *content = contentLayout();
    // Each summary rebuilds the content from scratch.
    clearLayout(content);

    // Critical down to Info, sharing the row's width.
    auto *counts = new QWidget(this);
    counts->setObjectName(QStringLiteral("severityCounts"));
    auto *countRow = new QHBoxLayout(counts);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(countRowSpacing);
    const auto &bySeverity = summary.bySeverity;
    // bySeverity is indexed by each severity's raw value, as severityCounts filled it.
    for (auto it = allSeverities.rbegin(); it != allSeverities.rend(); ++it) {
        const SeverityStyle style = severityStyle(*it);
        const int64_t n = bySeverity[size_t(rawValue(*it))];
        auto *tile = new QWidget(counts);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(countTileSpacing);
        // A zero count is drawn in secondary text instead of the severity's tone.
        auto *number = figure(Format::count(n), Style::semibold(Style::title2()),
                              n > 0 ? style.tone : Style::Role::secondaryText, tile);
        number->setObjectName(QStringLiteral("severityCount"));
        number->setAlignment(Qt::AlignCenter);
        auto *title = label(style.title, Style::caption2(), Style::Role::secondaryText, tile);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(number);
        column->addWidget(title);
        // Equal stretch splits the row's width evenly among the severity columns.
        countRow->addWidget(tile, 1);
    }
    content->addWidget(counts);

    content->addWidget(horizontalDivider(this));

    const std::vector<Finding> &notable = summary.notable;
    // With nothing at medium or above, one green line replaces the rows and the method stops here.
    if (notable.empty()) {
        auto *none = new SymbolLabel(Symbol::checkmarkSeal, QStringLiteral("No medium or higher findings"),
                                     Style::body(), Style::Tone::fixed(Style::green()), this);
        none->setObjectName(QStringLiteral("noNotableFindings"));
        content->addWidget(none);
        return;
    }
    for (const Finding &f : notable) {
        // Every finding row opens the Findings screen as a whole, not the row's own finding.
        auto *row = new ClickableRow([store = m_store] { store->setScreen(Screen::findings); }, this);
        row->setObjectName(QStringLiteral("findingRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(rowSpacing);
        line->addWidget(new SeverityBadge(f.severity, true, row), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(rowTextSpacing);
        texts->addWidget(label(cellText(f.rule), Style::withWeight(Style::callout(), QFont::Medium), {}, row));
        auto *line2 = new ElidedLabel(cellText(f.summary, Qt::ElideMiddle), Qt::ElideMiddle, row);
        Style::setTextStyle(line2, Style::caption(), Style::Role::secondaryText);
        texts->addWidget(line2);
        line->addLayout(texts, 1);
        auto *time = label(Format::dateTime(f.time, Format::DateStyle::none, Format::TimeStyle::shortened),
                           Style::caption(), Style::Role::tertiaryText, row);
        line->addWidget(time, 0, Qt::AlignVCenter);
        // The accessible name joins severity, rule, summary and time with commas, in the order the
        // row shows them.
        row->setAccessibleName(QStringList{severityStyle(f.severity).title, cellText(f.rule),
                                           cellText(f.summary, Qt::ElideMiddle), time->text()}
                                   .join(QStringLiteral(", ")));
        content->addWidget(row);
    }
}

// Event classes

EventClassesCard::EventClassesCard(AuditStore *store, QWidget *parent)
    : Card(QStringLiteral("Event classes"), Symbol::squareStack3dUp, parent), m_store(store)
{
    // Filled at once from the store's current stats; DashboardView calls refresh again on every
    // stats change.
    refresh();
}

void EventClassesCard::refresh()
{
    QVBoxLayout *content = contentLayout();
    clearLayout(content);
    const auto &classes = m_store->stats().classes;
    // At most classSectorLimit classes get a sector and a legend row; the rest appear in neither.
    const size_t shown = std::min(classes.size(), classSectorLimit);

    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(classesSpacing);

    auto *series = new QPieSeries;
    series->setName(QStringLiteral("Records"));
    series->setHoleSize(holeSize);
    // A pie size of 1.0 fills the chart area, and the hole makes it a ring.
    series->setPieSize(1.0);
    for (size_t i = 0; i < shown; ++i) {
        QPieSlice *slice = series->append(QString::fromStdString(classes[i].key), double(classes[i].count));
        // Sector i and legend dot i both take overviewPaletteColour(i), so colours pair by
        // position.
        slice->setBrush(overviewPaletteColour(i));
    }
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins());
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The function-local static installs the factory on the first refresh only, so later refreshes
    // do not install it again.
    static const bool accessible = (QAccessible::installFactory(chartAccessible), true);
    Q_UNUSED(accessible);
    auto *view = new QChartView(chart, body);
    view->setObjectName(QStringLiteral("classesChart"));
    view->setAccessibleName(QStringLiteral("Event classes chart"));
    QStringList sectors;
    for (size_t i = 0; i < shown; ++i)
        sectors << QStringLiteral("%1 (%2) %3")
                       .arg(QString::fromStdString(classes[i].label), QString::fromStdString(classes[i].key),
                            Format::count(classes[i].count));
    // Reads, for example, "Records by event class: <label> (<key>) 1,234, …."; with no classes,
    // "No records.".
    view->setAccessibleDescription(sectors.isEmpty() ? QStringLiteral("No records.")
                                                     : QStringLiteral("Records by event class: ")
                                                           + sectors.join(QStringLiteral(", ")) + u'.');
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedSize(chartSize, chartSize);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    Style::setStyleSheet(view, QStringLiteral("background: transparent"));
    // The panel colour between sectors stands in for their angular inset.
    Style::keepStyled(view, "sectorGaps", [series] {
        for (QPieSlice *slice : series->slices()) slice->setPen(QPen(Style::secondaryBackground(), sectorGap));
    });
    // The legend's rows are what the keyboard acts on.
    view->setFocusPolicy(Qt::NoFocus);
    row->addWidget(view, 0, Qt::AlignVCenter);

    auto *legend = new QVBoxLayout;
    legend->setSpacing(legendSpacing);
    for (size_t i = 0; i < shown; ++i) {
        // Copied by value because the click lambda keeps it, while classes refers into the store's
        // stats.
        const CountItem item = classes[i];
        auto *entry = new ClickableRow([store = m_store, item] { store->showEvents(classRowFilter(item)); }, body);
        entry->setObjectName(QStringLiteral("classLegendRow"));
        auto *line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(legendPartSpacing);
        auto *dot = new QLabel(entry);
        // Painted at 16 px and given a device pixel ratio of 2, so the 8-pixel dot stays a sharp
        // 8-logical-pixel circle on high-density screens.
        QPixmap pixmap(legendDot * 2, legendDot * 2);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(overviewPaletteColour(i));
            p.drawEllipse(QRectF(0, 0, legendDot * 2, legendDot * 2));
        }
        pixmap.setDevicePixelRatio(2);
        dot->setPixmap(pixmap);
        dot->setFixedSize(legendDot, legendDot);
        line->addWidget(dot);
        auto *key = label(QString::fromStdString(item.key), Style::monospaced(Style::caption()),
                          Style::Role::secondaryText, entry);
        // A fixed key width keeps the names aligned from row to row.
        key->setFixedWidth(legendKeyWidth);
        line->addWidget(key);
        auto *name = new ElidedLabel(QString::fromStdString(item.label), Qt::ElideRight, entry);
        Style::setTextStyle(name, Style::callout());
        line->addWidget(name, 1);
        line->addWidget(figure(Format::count(item.count), Style::callout(), Style::Role::secondaryText, entry));
        // Accessible name: key, label and count, joined by commas.
        entry->setAccessibleName(
            QStringList{QString::fromStdString(item.key), QString::fromStdString(item.label), Format::count(item.count)}
                .join(QStringLiteral(", ")));
        legend->addWidget(entry);
    }
    // The stretch keeps the rows packed at the top when the chart is taller than the legend.
    legend->addStretch(1);
    row->addLayout(legend, 1);
    content->addWidget(body);
}
