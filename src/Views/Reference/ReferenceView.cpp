/*
 * Builds the Reference screen: a row of segment buttons switches a stacked widget between two
 * tables (classes, events) and two scrolling lists (tokens, rules). Pages are added in Tab order,
 * so a Tab's value is its page index. refresh is the one path that fills a page: it runs on
 * construction, on a tab change, on a new search and on the store's record or statistics changes.
 * It fills only the shown tab, and a hidden tab is rebuilt when it is next chosen. In the events
 * table, clicks, activation and a filtered Space key all go through pressCount to the store's
 * event view.
 */
#include "Views/Reference/ReferenceView.h"

#include "Store/AuditStore.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Reference/ReferenceModels.h"
#include "Views/Reference/ReferenceRows.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr int pickerMaxWidth = 520;
constexpr int pickerMargin = 10;
// Added to the font height to give the fixed row height: a 16-pixel font gives 26-pixel rows.
constexpr int tableRowPadding = 10;
constexpr int rowSpacing = 12;
constexpr int rowMargin = 3;
constexpr int tokenNameWidth = 130;
constexpr int tokenIdsWidth = 170;
constexpr int badgeWidth = 90;
constexpr int ruleLineSpacing = 2;

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QLabel *label(const QString &content, const QFont &font, const Style::Tone &colour = {})
{
    auto *l = new QLabel;
    // Plain text, so any markup-like characters in names and descriptions show as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(content);
    Style::setTextStyle(l, font, colour);
    return l;
}

QTableView *makeTable(QAbstractTableModel *model)
{
    auto *table = new QTableView;
    table->setModel(model);
    // Defaults for a read-only table, with no selection or focus; the constructor turns focus back
    // on for both tables afterward.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setTabKeyNavigation(false);
    table->setFrameShape(QFrame::NoFrame);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row heights taken from the table's own font, so every row has the same height.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + tableRowPadding);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    return table;
}

void fixedColumn(QTableView *table, int column, int width)
{
    // The mode is set before the size, so the width stays fixed and the user cannot drag it.
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(column, width);
}

// A plain list: rows on the base colour, one under the other, from the top.
QScrollArea *makeList(QVBoxLayout *&rows)
{
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(0);
    // This stretch must stay the last item: rows are inserted before it so they gather at the top,
    // and clearRows stops when only it remains.
    rows->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the widget resizable and no horizontal bar, the content takes the viewport's width, so
    // long descriptions wrap instead of widening the list.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// Drops every row, keeping the closing stretch.
void clearRows(QVBoxLayout *rows)
{
    // Always takes the first item, so rows go from the top until only the closing stretch is left.
    while (rows->count() > 1) {
        QLayoutItem *item = rows->takeAt(0);
        // Deleting the row widget also deletes the labels and layouts it owns.
        delete item->widget();
        delete item;
    }
}

void addRow(QVBoxLayout *rows, QWidget *row)
{
    // Inserted just before the stretch, so rows keep the order in which they were added.
    rows->insertWidget(rows->count() - 1, row);
}

} // namespace

const char *ReferenceView::rawValue(Tab tab)
{
    // Indexed by the Tab value, so this order must follow the enum and allTabs.
    constexpr std::array<const char *, 4> titles = {"Classes", "Events", "Tokens", "Detection Rules"};
    return titles[size_t(tab)];
}

ReferenceView::ReferenceView(const ViewContext &context, QWidget *parent) : ScreenWidget(context, parent)
{
    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("sectionPicker"));
    picker->setAccessibleName(tr("Section"));
    picker->setMaximumWidth(pickerMaxWidth);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Buttons are registered under their Tab value as id, which lets idClicked and setTab convert
    // between the two directly.
    m_tabGroup = new QButtonGroup(this);
    for (Tab tab : allTabs) {
        auto *segment = new QToolButton;
        segment->setText(QString::fromUtf8(rawValue(tab)));
        segment->setCheckable(true);
        // The initial check follows m_tab, so the picker matches the first page shown.
        segment->setChecked(tab == m_tab);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_tabGroup->addButton(segment, int(tab));
        segments->addWidget(segment);
    }
    connect(m_tabGroup, &QButtonGroup::idClicked, this, [this](int id) { setTab(Tab(id)); });
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(pickerMargin, pickerMargin, pickerMargin, pickerMargin);
    // Centred, as wide as it may be.
    pickerRow->addStretch(1);
    // The weight of 1000 against 1 on each side gives the picker nearly all spare width up to its
    // maximum; past that, the two stretches share what is left and centre it.
    pickerRow->addWidget(picker, 1000);
    pickerRow->addStretch(1);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);

    m_classModel = new ReferenceClassModel(this);
    m_classTable = makeTable(m_classModel);
    m_classTable->setObjectName(QStringLiteral("classTable"));
    m_classTable->setAccessibleName(QStringLiteral("Classes"));
    // Read row by row from the keyboard: the current row is the one marked.
    m_classTable->setFocusPolicy(Qt::StrongFocus);
    m_classTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_classTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each fixed column takes its ideal width measured in the table's font.
    const std::vector<ColumnWidth> classWidths = m_classModel->columnWidths(m_classTable->font());
    // Fixed widths but for the stretching column.
    for (int column = 0; column < ReferenceClassModel::numColumns; ++column) {
        // The column marked as stretching, the description, fills the rest of the width.
        if (m_classModel->columnEntries()[size_t(column)].stretches)
            m_classTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
        else fixedColumn(m_classTable, column, classWidths[size_t(column)].ideal);
    }
    setColumnDelegates(m_classTable, m_classModel);

    m_eventModel = new ReferenceEventModel(this);
    m_eventTable = makeTable(m_eventModel);
    m_eventTable->setObjectName(QStringLiteral("eventTable"));
    m_eventTable->setAccessibleName(QStringLiteral("Events"));
    // "#", "Classes" and "Loaded" keep their widths.
    setUpColumns(m_eventTable, m_eventModel);
    // Needed for entered to fire while the pointer moves with no button held, which drives the
    // cursor change below.
    m_eventTable->setMouseTracking(true);
    connect(m_eventTable, &QTableView::clicked, this, &ReferenceView::pressCount);
    // The keyboard reaches the counts as well: the current cell stays in the "Loaded" column, and
    // Return, Enter or Space presses the count there (a double-click elsewhere in the row does nothing).
    m_eventTable->setFocusPolicy(Qt::StrongFocus);
    // Catches Space before the table handles it; see eventFilter.
    m_eventTable->installEventFilter(this);
    connect(m_eventTable, &QAbstractItemView::activated, this, &ReferenceView::pressCount);
    connect(m_eventTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // A current cell in another column is moved back to Loaded in the same row;
                // setCurrentIndex emits currentChanged again, which now passes this check and
                // stops.
                if (current.isValid() && current.column() != ReferenceEventModel::loadedColumn)
                    m_eventTable->setCurrentIndex(current.siblingAtColumn(ReferenceEventModel::loadedColumn));
            });
    // The count reads as a link: a pointing hand over it, an arrow elsewhere.
    connect(m_eventTable, &QTableView::entered, this, [this](const QModelIndex &index) {
        // A pointing hand only over a Loaded cell whose row has a count, the only cells pressCount
        // acts on.
        const bool link = index.column() == ReferenceEventModel::loadedColumn
                          && m_eventModel->row(index.row()).loadedRecords;
        m_eventTable->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });

    m_pages = new QStackedWidget;
    // Added in Tab order, so a Tab value can be used directly as the page index.
    m_pages->addWidget(m_classTable);
    m_pages->addWidget(m_eventTable);
    QScrollArea *tokens = makeList(m_tokenRows);
    FocusRing::attach(tokens);
    tokens->setObjectName(QStringLiteral("tokenList"));
    tokens->setAccessibleName(QStringLiteral("Tokens"));
    m_pages->addWidget(tokens);
    QScrollArea *rules = makeList(m_ruleRows);
    FocusRing::attach(rules);
    rules->setObjectName(QStringLiteral("ruleList"));
    rules->setAccessibleName(QStringLiteral("Detection rules"));
    m_pages->addWidget(rules);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(pickerRow);
    layout->addWidget(divider);
    layout->addWidget(m_pages, 1);

    // Any search, record or statistics change refills the shown tab.
    connect(this, &ScreenWidget::searchChanged, this, &ReferenceView::refresh);
    if (AuditStore *store = context.store) {
        connect(store, &AuditStore::recordsChanged, this, &ReferenceView::refresh);
        connect(store, &AuditStore::statsChanged, this, &ReferenceView::refresh);
    }
    // Fills the first tab once the widgets exist.
    refresh();
}

QString ReferenceView::searchPrompt() const
{
    return tr("Search reference");
}

void ReferenceView::setTab(Tab tab)
{
    // The segment is checked even when the tab is unchanged, so the picker stays in step with
    // calls from outside; the exclusive group unchecks the others. refresh runs only when the tab
    // actually changes.
    if (QAbstractButton *segment = m_tabGroup->button(int(tab))) segment->setChecked(true);
    if (tab == m_tab) return;
    m_tab = tab;
    refresh();
}

void ReferenceView::pressCount(const QModelIndex &index)
{
    // Other columns are ignored, and so is an invalid index, whose column is -1, as from an empty
    // table's current index.
    if (index.column() != ReferenceEventModel::loadedColumn) return;
    const auto &row = m_eventModel->row(index.row());
    // A row with no loaded records does nothing when pressed.
    if (row.loadedRecords) showEventRecords(row.info.number);
}

bool ReferenceView::eventFilter(QObject *watched, QEvent *event)
{
    // Only a bare Space; with any modifier held the key goes on to the table.
    if (watched == m_eventTable && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        pressCount(m_eventTable->currentIndex());
        // Returning true keeps the table from acting on Space itself.
        return true;
    }
    return ScreenWidget::eventFilter(watched, event);
}

void ReferenceView::showEventRecords(uint16_t number)
{
    AuditStore *store = context().store;
    // Without a store there are no records to show.
    if (!store) return;
    const auto &events = AuditCatalog::shared().events;
    const auto event = events.find(number);
    EventFilter filter;
    filter.events = {number};
    // An event number missing from the catalogue gets an empty label.
    filter.label = event == events.end() ? std::string() : event->second.description;
    store->showEvents(std::move(filter));
}

void ReferenceView::refresh()
{
    // The page follows the tab before its rows are built.
    m_pages->setCurrentIndex(int(m_tab));
    const AuditCatalog &catalog = AuditCatalog::shared();
    const std::string searchText = search().toStdString();
    const AuditStore *store = context().store;
    switch (m_tab) {
    case Tab::classes: {
        // Without a store the counts are empty, so every row shows the dash.
        const auto counts = store ? classRecordCounts(store->stats()) : std::unordered_map<std::string, int64_t>();
        std::vector<ReferenceClassModel::Row> rows;
        for (auto &info : referenceClasses(catalog, searchText)) {
            const auto count = counts.find(info.shortName);
            const int defined = definedEventCount(catalog, info.shortName);
            // The count is looked up by the class's short name; a class missing from the
            // statistics gets no count.
            rows.push_back({std::move(info), defined,
                            count == counts.end() ? std::nullopt : std::optional<int64_t>(count->second)});
        }
        // Replaces all rows at once for the current search.
        m_classModel->setRows(std::move(rows));
        break;
    }
    case Tab::events: {
        // Counts come from the loaded records and are keyed by event number.
        const auto counts = store ? eventCounts(store->records()) : std::unordered_map<uint16_t, int64_t>();
        std::vector<ReferenceEventModel::Row> rows;
        for (auto &info : referenceEvents(catalog, searchText)) {
            const auto count = counts.find(info.number);
            rows.push_back(
                {std::move(info), count == counts.end() ? std::nullopt : std::optional<int64_t>(count->second)});
        }
        m_eventModel->setRows(std::move(rows));
        break;
    }
    // The list tabs are rebuilt as widgets from scratch on each refresh.
    case Tab::tokens: fillTokens(); break;
    case Tab::rules: fillRules(); break;
    }
}

void ReferenceView::fillTokens()
{
    clearRows(m_tokenRows);
    // Rows are cleared first, so each call shows only the docs that match the current search.
    for (const TokenDoc &doc : referenceTokens(search().toStdString())) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("tokenRow"));
        row->setProperty("name", text(doc.name));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, rowMargin, 0, rowMargin);
        layout->setSpacing(rowSpacing);
        auto *name = label(text(doc.name), Style::semibold(Style::monospaced(Style::callout())));
        // Fixed widths keep the name and id labels in aligned columns from row to row.
        name->setFixedWidth(tokenNameWidth);
        auto *ids = label(text(doc.ids), Style::monospaced(Style::caption()), Style::Role::secondaryText);
        ids->setFixedWidth(tokenIdsWidth);
        auto *description = label(text(doc.description), Style::body());
        description->setWordWrap(true);
        // Baseline alignment lines up the three texts despite their different fonts.
        layout->addWidget(name, 0, Qt::AlignBaseline);
        layout->addWidget(ids, 0, Qt::AlignBaseline);
        layout->addWidget(description, 1, Qt::AlignBaseline);
        addRow(m_tokenRows, row);
    }
}

void ReferenceView::fillRules()
{
    clearRows(m_ruleRows);
    for (const RuleDoc &doc : referenceRules(search().toStdString())) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("ruleRow"));
        row->setProperty("name", text(doc.name));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, rowMargin, 0, rowMargin);
        layout->setSpacing(rowSpacing);
        auto *badgeFrame = new QWidget;
        // A fixed badge frame, with a stretch after the badge, starts every rule name at the same
        // x whatever the badge's width.
        badgeFrame->setFixedWidth(badgeWidth);
        auto *badgeLayout = new QHBoxLayout(badgeFrame);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->addWidget(new SeverityBadge(doc.severity));
        badgeLayout->addStretch(1);
        // Top alignment keeps the badge next to the first line when the description wraps.
        layout->addWidget(badgeFrame, 0, Qt::AlignTop);

        auto *lines = new QVBoxLayout;
        lines->setSpacing(ruleLineSpacing);
        auto *first = new QHBoxLayout;
        first->addWidget(label(text(doc.name), Style::semibold(Style::callout())), 0, Qt::AlignVCenter);
        first->addWidget(label(text(doc.technique), Style::monospaced(Style::caption()), Style::Role::secondaryText), 0,
                         Qt::AlignVCenter);
        first->addWidget(label(text(doc.tactic), Style::caption(), Style::Role::tertiaryText), 0, Qt::AlignVCenter);
        first->addStretch(1);
        lines->addLayout(first);
        auto *description = label(text(doc.description), Style::callout(), Style::Role::secondaryText);
        // The description wraps within the width left by the badge frame.
        description->setWordWrap(true);
        lines->addWidget(description);
        layout->addLayout(lines, 1);
        addRow(m_ruleRows, row);
    }
}

QWidget *ReferenceView::mainView() const
{
    // The page for the current tab, which changes whenever the tab changes.
    return m_pages->currentWidget();
}
