/*
 * Builds the Overview screen once in the constructor, then refreshes it in place from the store's
 * change signals. A scroll area holds the header, six StatTiles in one grid row, the activity card
 * with ActivityTimeline, the findings and event-class cards, and five ranked BarList cards split
 * two and three over two rows. Statistics refresh synchronously on statsChanged; the findings
 * summary is computed on the pool through m_summarizing and applied when it lands, the tiles
 * showing the raw finding count until then. Refreshes that create focusable rows end with
 * orderTabs.
 */
#include "Views/Overview/DashboardView.h"

#include "Store/AuditStore.h"
#include "Views/Records/BarList.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/StatTile.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/SymbolNames.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Overview/ActivityTimeline.h"
#include "Views/Overview/DashboardTexts.h"
#include "Views/Overview/OverviewCards.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int stackSpacing = 16;
constexpr int padding = 20;
constexpr int headerSpacing = 4;
constexpr int tileSpacing = 12;
// A tiny minimum width together with the Ignored horizontal size policy lets the grid shrink tiles
// freely, so the six never wrap or force horizontal scrolling.
constexpr int tileMinWidth = 10;
constexpr int rowSpacing = 16;

// Maps the widget-free TileTint from DashboardTexts to a Style tone: accent follows the style
// role, the rest are fixed colours.
Style::Tone tintColour(TileTint tint)
{
    switch (tint) {
    case TileTint::accent: return Style::Role::accent;
    case TileTint::red: return Style::Tone::fixed(Style::red());
    case TileTint::orange: return Style::Tone::fixed(Style::orange());
    case TileTint::green: return Style::Tone::fixed(Style::green());
    case TileTint::purple: return Style::Tone::fixed(Style::purple());
    case TileTint::teal: return Style::Tone::fixed(Style::teal());
    case TileTint::indigo: return Style::Tone::fixed(Style::indigo());
    }
    // Reached only for a value outside the enumerators, which falls back to accent.
    return Style::Role::accent;
}

// One ranked card: the row filter kind, its title and symbol, whether keys are shown monospaced,
// the TrailStats list it shows and its bar tint.
struct RankedList {
    RankedCard card;
    const char *title;
    const char *symbol;
    bool monospaced;
    // Pointer to the TrailStats member holding this card's rows, read as stats.*items in
    // refreshStats.
    const std::vector<CountItem> TrailStats::*items;
    Style::Tone tint;
};

// Position here fixes the index into m_lists and the placement: entries 0 and 1 go to the middle
// row, 2 to 4 to the bottom row.
const std::array<RankedList, 5> rankedLists = {{
    {RankedCard::topEvents, "Top events", Symbol::listNumber, false, &TrailStats::topEvents, Style::Role::accent},
    {RankedCard::topProcesses, "Top processes", Symbol::terminal, true, &TrailStats::topProcesses,
     Style::Tone::fixed(Style::purple())},
    {RankedCard::users, "Users", Symbol::person2, false, &TrailStats::topUsers, Style::Tone::fixed(Style::teal())},
    {RankedCard::failures, "Most frequent failures", Symbol::xmarkOctagon, false, &TrailStats::topFailures,
     Style::Tone::fixed(Style::red())},
    {RankedCard::remoteAddresses, "Remote terminal addresses", Symbol::globe, true, &TrailStats::remoteAddresses,
     Style::Tone::fixed(Style::orange())},
}};

QHBoxLayout *cardRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(rowSpacing);
    return row;
}

} // namespace

// The callback given to m_summarizing passes its pending state to the findings card's busy
// indicator; it reads m_findings, which is assigned further down before summarize() first runs.
DashboardView::DashboardView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_summarizing([this] { m_findings->setDeriving(m_summarizing.pending()); })
{
    AuditStore *store = context.store;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("overviewScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With horizontal scrolling off and a resizable widget, the content width follows the
    // viewport, so tiles shrink rather than scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the tiles and rows, and the area scrolls to the one with the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    // m_content is kept for orderTabs, which orders Tab by this widget's layout.
    auto *content = m_content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(stackSpacing);
    stack->setContentsMargins(padding, padding, padding, padding);

    // Header
    auto *header = new QVBoxLayout;
    header->setSpacing(headerSpacing);
    auto *title = new QLabel(QStringLiteral("Audit overview"), content);
    title->setObjectName(QStringLiteral("overviewTitle"));
    Style::setTextStyle(title, Style::withWeight(Style::largeTitle(), QFont::Bold));
    header->addWidget(title);
    m_span = new QLabel(content);
    m_span->setObjectName(QStringLiteral("overviewSpan"));
    m_span->setTextFormat(Qt::PlainText);
    Style::setTextStyle(m_span, Style::body(), Style::Role::secondaryText);
    header->addWidget(m_span);
    stack->addLayout(header);

    // Tiles: six equal columns, so they stay one row at any width.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(tileSpacing);
    grid->setVerticalSpacing(tileSpacing);
    // Tile actions by position in overviewTiles' order: Records opens all events, Failures opens
    // events filtered to failures and labelled so, Findings and Executions switch screens, and
    // Users and PIDs get an empty function.
    const std::array<std::function<void()>, 6> actions = {
        [store] { store->showEvents(EventFilter()); },
        [store] {
            EventFilter failures;
            failures.result = ResultFilter::failure;
            failures.label = "failures";
            store->showEvents(std::move(failures));
        },
        [store] { store->setScreen(Screen::findings); },
        [store] { store->setScreen(Screen::processes); },
        {},
        {},
    };
    // No summary exists yet: the findings count is the store's list size and highOrCritical is
    // absent, so the Findings tile has no detail line until the first pass lands.
    const auto tiles = overviewTiles({store->stats(), store->sources().size(), int64_t(store->findings().size()),
                                      std::nullopt, store->processes().size()});
    // m_tiles, tiles and actions each hold six entries, so one index serves all three.
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const TileContent &texts = tiles[i];
        m_tiles[i] = new StatTile(texts.title, texts.value, texts.detail.value_or(QString()), texts.symbol,
                                  tintColour(texts.tint), actions[i], content);
        m_tiles[i]->setMinimumWidth(tileMinWidth);
        // The Ignored horizontal policy plus equal column stretch gives six equal columns whatever
        // the width of each tile's text.
        m_tiles[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(m_tiles[i], 0, int(i));
        grid->setColumnStretch(int(i), 1);
    }
    stack->addLayout(grid);

    // Activity
    auto *activity = new Card(QStringLiteral("Activity"), Symbol::waveformPathEcg, content);
    // The timeline is handed the store directly; refreshStats only asks it to repaint.
    m_timeline = new ActivityTimeline(store, activity);
    activity->addContent(m_timeline);
    m_caption = new QLabel(activity);
    m_caption->setObjectName(QStringLiteral("bucketCaption"));
    Style::setTextStyle(m_caption, Style::caption(), Style::Role::tertiaryText);
    activity->addContent(m_caption);
    stack->addWidget(activity);

    QHBoxLayout *charts = cardRow();
    m_findings = new FindingsCard(store, content);
    m_classes = new EventClassesCard(store, content);
    charts->addWidget(m_findings, 1, Qt::AlignTop);
    charts->addWidget(m_classes, 1, Qt::AlignTop);
    stack->addLayout(charts);

    QHBoxLayout *middle = cardRow();
    QHBoxLayout *bottom = cardRow();
    // Each ranked card holds a BarList that starts empty and is filled by refreshStats; clicking a
    // row opens Events with the filter rankedRowFilter builds for that card and row.
    for (size_t i = 0; i < rankedLists.size(); ++i) {
        const RankedList &ranked = rankedLists[i];
        auto *card = new Card(QString::fromUtf8(ranked.title), QString::fromUtf8(ranked.symbol), content);
        const RankedCard which = ranked.card;
        m_lists[i] = new BarList(
            {}, ranked.tint, ranked.monospaced,
            [store, which](const CountItem &item) { store->showEvents(rankedRowFilter(which, item)); }, card);
        card->addContent(m_lists[i]);
        (i < 2 ? middle : bottom)->addWidget(card, 1, Qt::AlignTop);
    }
    stack->addLayout(middle);
    stack->addLayout(bottom);
    stack->addStretch(1);
    scroll->setWidget(content);

    // A stats rebuild touches the span, the tile values and every chart and list; the other
    // signals refresh only what depends on them.
    connect(store, &AuditStore::statsChanged, this, [this] {
        refreshHeader();
        refreshTiles();
        refreshStats();
    });
    // A findings change starts a new pool pass; the tiles and findings card update when it lands.
    connect(store, &AuditStore::findingsChanged, this, &DashboardView::summarize);
    connect(store, &AuditStore::sourcesChanged, this, [this] {
        refreshTiles();
        // subtitle() is derived from the sources, so a sources change also announces a new
        // subtitle.
        emit subtitleChanged();
    });
    connect(store, &AuditStore::processesChanged, this, &DashboardView::refreshTiles);
    // The initial fill runs the same steps as the signal handlers, then starts the first findings
    // pass.
    refreshHeader();
    refreshTiles();
    refreshStats();
    summarize();
}

void DashboardView::orderTabs()
{
    // The cards' rows are made anew on every refresh, the findings' when their pass lands: each
    // would join the end of the Tab order, after everything made before it.
    orderTabsAsLaidOut(m_content);
}

void DashboardView::summarize()
{
    // The pool lambda works only on the captured findings snapshot and never touches the view; the
    // second lambda stores the summary, refreshes the tiles and the findings card, then reorders
    // Tab because the card's rows are new.
    m_summarizing.run(
        this,
        [findings = context().store->findingsSnapshot()](const PoolWork::Ticket &) {
            return summarizeFindings(*findings);
        },
        [this](FindingsSummary summary) {
            m_summary = std::move(summary);
            refreshTiles();
            m_findings->refresh(*m_summary);
            orderTabs();
        });
}

QString DashboardView::subtitle() const
{
    return windowSubtitle(context().store->sources());
}

void DashboardView::refreshHeader()
{
    const TrailStats &stats = context().store->stats();
    const QString line = spanLine(stats.first, stats.last);
    m_span->setText(line);
    // Hidden when empty, so the header leaves no blank line under the title.
    m_span->setVisible(!line.isEmpty());
}

void DashboardView::refreshTiles()
{
    const AuditStore &store = *context().store;
    // The count of high and critical findings is the summary's, so it agrees with the card.
    const auto tiles = overviewTiles(
        {store.stats(), store.sources().size(), m_summary ? m_summary->total : int64_t(store.findings().size()),
         m_summary ? std::optional(m_summary->highOrCritical()) : std::nullopt, store.processes().size()});
    // Only value, detail and tint change here; titles, symbols and actions were fixed at
    // construction.
    for (size_t i = 0; i < tiles.size(); ++i) {
        StatTile *tile = m_tiles[i];
        const TileContent &texts = tiles[i];
        tile->setValue(texts.value);
        tile->setDetail(texts.detail.value_or(QString()));
        tile->setTint(tintColour(texts.tint));
    }
}

void DashboardView::refreshStats()
{
    const TrailStats &stats = context().store->stats();
    m_caption->setText(bucketSizeCaption(stats.bucketSize));
    // update() only schedules a repaint.
    m_timeline->update();
    m_classes->refresh();
    // Each BarList gets the TrailStats member named in its rankedLists entry, at the same index as
    // in m_lists.
    for (size_t i = 0; i < rankedLists.size(); ++i) m_lists[i]->setItems(stats.*rankedLists[i].items);
    // The lists and the classes card have just made new rows, so Tab order is rebuilt last.
    orderTabs();
}
