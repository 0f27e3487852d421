#include "Views/Events/EventsView.h"

#include "Engine/BSM/BSMErrno.h"
#include "Store/AuditStore.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/Divider.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/RecordContextMenu.h"
#include "Views/Records/RecordInspector.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Events/EventsTableModel.h"
#include "Views/Events/FilterBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace {

constexpr MasterDetail::Widths inspectorWidths{320, 400, 600};
constexpr int footerPaddingH = 12;
constexpr int footerPaddingV = 6;
// The failures most records show: "Operation not permitted", "No such file or directory",
// "Permission denied".
constexpr uint8_t commonFailures[] = {1, 2, 13};

// The width a Result cell needs for its icon and this caption.
int resultCellWidth(const QTableView *table, const QString &caption)
{
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = Style::caption();
    option.fontMetrics = QFontMetrics(option.font);
    option.text = caption;
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const int icon = table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table);
    option.decorationSize = QSize(icon, icon);
    return table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table).width();
}

// A failure's reason is what the Result column is read for: the common ones whole at its ideal
// width, their first word at its minimum.
ColumnWidth resultWidths(const QTableView *table)
{
    ColumnWidth width{0, 0};
    const auto &descriptions = bsmErrnoDescriptions();
    for (uint8_t status : commonFailures) {
        const auto found = descriptions.find(status);
        if (found == descriptions.end()) continue;
        const QString caption = QString::fromStdString(found->second);
        width.minimum = std::max(width.minimum, resultCellWidth(table, caption.section(u' ', 0, 0)));
        width.ideal = std::max(width.ideal, resultCellWidth(table, caption));
    }
    return width;
}

} // namespace

EventsView::EventsView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_store(*context.store)
{
    setObjectName("eventsView");
    m_inspectorAction = new QAction("Inspector", this);
    m_inspectorAction->setObjectName("inspectorToggle");
    setSymbol(m_inspectorAction, Symbol::sidebarRight);
    m_inspectorAction->setToolTip("Show or hide the record inspector");
    m_inspectorAction->setCheckable(true);
    m_inspectorAction->setChecked(true);
    addAction(m_inspectorAction);

    m_frame = MasterDetail::filling(this);
    m_filterBar = new FilterBar(m_store, m_frame->columnWidget());
    m_frame->addBar(m_filterBar);

    m_model = new EventsTableModel(this);
    m_table = MasterDetail::listTable(m_frame->columnWidget(), "eventsTable", m_model, 8);
    m_table->setAccessibleName("Events");
    std::vector<ColumnWidth> widths = m_model->columnWidths(m_table->font());
    widths[EventsTableModel::resultColumn] = resultWidths(m_table);
    setUpColumns(m_table, m_model, widths);
    auto *empty = new ContentUnavailable("No matching records", Symbol::line3HorizontalDecreaseCircle,
                                         "Adjust or clear the filters.");
    empty->setObjectName("noMatchingRecords");
    m_frame->addView(m_table, empty);
    m_emptyOverlay = empty;
    m_frame->column()->addWidget(horizontalDivider(m_frame->columnWidget()));
    m_frame->column()->addWidget(makeFooter(m_frame->columnWidget()));

    auto *noSelection = new ContentUnavailable("No selection", Symbol::sidebarRight,
                                               "Select a record to see every token it contains.");
    noSelection->setObjectName("noSelection");
    m_frame->setPane("", noSelection, MasterDetail::PaneMode::toggled, inspectorWidths);
    // A drill-down that finds nothing (a process started before the trail, with no record in it)
    // leaves no record to inspect, whichever was selected before.
    m_noRecords = new ContentUnavailable("No records to inspect", Symbol::line3HorizontalDecreaseCircle,
                                         "No record in the loaded trails passes the filters.", m_frame->pane());
    m_noRecords->setObjectName("noRecordsToInspect");
    m_frame->showInPane(m_noRecords);
    m_inspector = new RecordInspector(m_frame->pane());
    m_frame->showInPane(m_inspector);
    m_frame->remember(context.layout, QStringLiteral("events"));
    connect(m_inspectorAction, &QAction::toggled, m_frame, &MasterDetail::setPaneShown);
    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        return index.isValid() ? contextMenuForRow(index.row()) : nullptr;
    });

    // The selection is the store's, so a drill-down's record is selected here and survives a filter.
    m_guard = new SelectionGuard(m_table, {[this] {
                                               QModelIndexList rows;
                                               if (const std::optional<int64_t> id = m_store.selectedRecordID())
                                                   if (const std::optional<AuditRecord> record = m_store.record(*id))
                                                       if (const int row = m_model->rowOf(*id, record->time); row >= 0)
                                                           rows << m_model->index(row, 0);
                                               return rows;
                                           },
                                           [this](const QModelIndexList &rows) {
                                               // A selection emptied by the user clears the store's; one hidden by a filter never gets here.
                                               m_store.setSelectedRecordID(
                                                   rows.isEmpty()
                                                       ? std::nullopt
                                                       : std::optional<int64_t>(m_model->idAt(rows.first().row())));
                                           }});

    connect(&m_store, &AuditStore::filteredChanged, this, &EventsView::showFiltered);
    // A sort under way shows in the footer as a filter pass does; the rows change when it lands.
    connect(m_model, &EventsTableModel::sortingChanged, this, [this] {
        updateFooter();
        updateOverlay();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateInspector();
        updateFooter();
        updateOverlay();
    });
    connect(&m_store, &AuditStore::isFilteringChanged, this, [this] {
        updateInspector();
        updateFooter();
        updateOverlay();
    });
    connect(&m_store, &AuditStore::selectedRecordIDChanged, this, [this] {
        m_guard->apply();
        updateInspector();
        updateFooter();
    });
    connect(&m_store, &AuditStore::recordsChanged, this, [this] {
        updateInspector();
        updateFooter();
    });

    connect(&m_store, &AuditStore::filterChanged, this, [this] { emit searchChanged(search()); });

    showFiltered();
    updateInspector();
}

QWidget *EventsView::makeFooter(QWidget *parent)
{
    auto *footer = new QWidget(parent);
    footer->setObjectName("footer");
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(footerPaddingH, footerPaddingV, footerPaddingH, footerPaddingV);
    m_busy = busyIndicator("filteringIndicator", footer);
    footerLayout->addWidget(m_busy);
    m_counts = countLabel("recordCounts", footer);
    footerLayout->addWidget(m_counts);
    footerLayout->addStretch(1);
    m_selected = new QLabel(footer);
    m_selected->setObjectName("selectedRecord");
    Style::setTextStyle(m_selected, Style::monospaced(Style::caption()), Style::Role::tertiaryText);
    footerLayout->addWidget(m_selected);
    return footer;
}

// The search is the filter's free text, so a text set elsewhere (a drill-down) shows in the field.
QString EventsView::search() const
{
    return QString::fromStdString(m_store.filter().text);
}

void EventsView::setSearch(const QString &text)
{
    EventFilter filter = m_store.filter();
    filter.text = text.toStdString();
    m_store.setFilter(std::move(filter));
}

QString EventsView::searchPrompt() const
{
    return QString::fromUtf8("Path, command, user, event, pid\u2026");
}

QMenu *EventsView::contextMenuForRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return nullptr;
    const std::optional<AuditRecord> record = m_store.record(m_model->idAt(row));
    if (!record) return nullptr;
    QMenu *menu = RecordContextMenu::build(m_store, *record, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

// Every publication, not only one whose count or end ids differ: two results can agree on those
// and still hold different records.
void EventsView::showFiltered()
{
    m_model->setFiltered(m_store.filtered());
}

void EventsView::updateInspector()
{
    if (m_store.filtered().empty() && !m_store.isFiltering() && !m_store.records().empty()) {
        m_frame->showInPane(m_noRecords);
        return;
    }
    const std::optional<int64_t> id = m_store.selectedRecordID();
    const std::optional<AuditRecord> record = id ? m_store.record(*id) : std::nullopt;
    if (record) {
        m_inspector->setRecord(*record);
        m_frame->showInPane(m_inspector);
    } else {
        // The placeholder stands in for the inspector: the next selection starts one afresh.
        m_inspector->reset();
        m_frame->showInPane(nullptr);
    }
}

void EventsView::updateFooter()
{
    m_busy->setVisible(m_store.isFiltering() || m_model->isSorting());
    m_counts->setText(Format::count(m_model->rowCount()) + " of " + Format::count(int64_t(m_store.records().size()))
                      + " records");
    const std::optional<int64_t> id = m_store.selectedRecordID();
    const std::optional<AuditRecord> record = id ? m_store.record(*id) : std::nullopt;
    // The id is a name, not a count: it is not grouped.
    m_selected->setText(record
                            ? u'#' + QString::number(record->id) + QString::fromUtf8(" \u00B7 ")
                                  + Format::count(int64_t(record->raw().size())) + QString::fromUtf8(" bytes \u00B7 ")
                                  + Format::count(record->tokenCount) + QStringLiteral(" tokens")
                            : QString());
}

void EventsView::updateOverlay()
{
    m_emptyOverlay->setVisible(m_model->rowCount() == 0 && !m_store.isFiltering() && !m_model->isSorting());
}

QWidget *EventsView::mainView() const
{
    return m_table;
}
