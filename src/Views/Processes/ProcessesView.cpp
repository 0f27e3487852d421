/*
 * Shows the store's processes either as an outline in a custom tree view or as a table, stacked in
 * the column of a master-detail frame whose side pane holds the selected process's detail. Both
 * models are filled from store snapshots through one filter made of the search text and the
 * root-only switch. The list is refilled on every refresh, while the outline is refilled only
 * while shown and is cleared when the list takes over. The selection is a process id held by the
 * screen and pushed into whichever presentation is current by two selection guards. Store signals
 * call refresh(true), which rebuilds the detail pane; the lineage is derived on the pool and
 * applied only if the same process is still shown.
 */
#include "Views/Processes/ProcessesView.h"

#include "Store/AuditStore.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Records/TrailRead.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/SymbolNames.h"
#include "Views/Processes/ProcessDetail.h"
#include "Views/Processes/ProcessTreeView.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessRow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <array>
#include <tuple>

namespace {

// Margins of the controls bar, on the left and right and on the top and bottom.
constexpr int controlsPaddingH = 12;
constexpr int controlsPaddingV = 8;
constexpr int pickerWidth = 160;
// The widths handed to the inspector pane through setPane.
constexpr MasterDetail::Widths inspectorWidths{300, 360, 520};
// Outlines up to this size open fully expanded; bigger ones show their roots' children only.
constexpr int expandAllLimit = 5000;

} // namespace

// Order matters here: makeControls creates m_rootOnly before its toggled signal is connected, and
// both views and models exist before guardSelection captures them.
ProcessesView::ProcessesView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_store(*context.store)
{
    setObjectName("processesView");
    setWindowTitle(QStringLiteral("Processes"));
    m_frame = MasterDetail::filling(this);
    m_frame->addBar(makeControls(m_frame->columnWidget()));

    // Both presentations share the column through this stack; setMode switches the current page.
    m_presentations = new QStackedWidget(m_frame->columnWidget());
    m_treeModel = new ProcessTreeModel(this);
    m_tree = new ProcessTreeView(m_presentations);
    m_tree->setObjectName("processTree");
    m_tree->setAccessibleName("Process tree");
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    // Every row has the same height, so the view does not need to measure each row to lay out a
    // large outline.
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(new ProcessRowDelegate(m_tree));
    m_presentations->addWidget(m_tree);

    m_listModel = new ProcessListModel(this);
    m_table = MasterDetail::listTable(m_frame->columnWidget(), "processTable", m_listModel, 8);
    m_table->setAccessibleName("Processes");
    setUpColumns(m_table, m_listModel);
    m_table->setItemDelegateForColumn(ProcessListModel::userColumn, new UserTextDelegate(m_table));
    m_presentations->addWidget(m_table);
    m_frame->column()->addWidget(m_presentations, 1);

    auto *noSelection = new ContentUnavailable(
        QStringLiteral("No process selected"), Symbol::terminal,
        QStringLiteral("Select a process to see its command line, signing identity and lineage."));
    noSelection->setObjectName("noProcessSelected");
    // The placeholder is what the pane shows whenever setDetail is given null.
    m_frame->setPane("processInspector", noSelection, MasterDetail::PaneMode::alwaysShown, inspectorWidths);
    m_frame->remember(context.layout, QStringLiteral("processes"));

    // A click on a row without a node gives no menu, because nodeAt returns null for it.
    MasterDetail::openRowMenus(m_tree, [this](const QModelIndex &index) {
        const ProcessNode *node = m_treeModel->nodeAt(index);
        return node ? processMenu(*node) : nullptr;
    });
    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        return index.isValid() ? contextMenuForListRow(index.row()) : nullptr;
    });

    // A new outline's rows are opened before anything lays the tree out, so the view lays out the
    // open tree in one pass: a node opened after the layout inserts its rows one at a time, moving
    // every row below each time, which over tens of thousands of roots takes seconds.
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, &ProcessesView::openOutline);
    // The busy indicator shows while either model is deriving. The count follows only the list
    // model, which stays current in both modes.
    connect(m_treeModel, &ProcessTreeModel::derivingChanged, this, &ProcessesView::updateBusy);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &ProcessesView::updateCount);
    connect(m_listModel, &ProcessListModel::derivingChanged, this, &ProcessesView::updateBusy);
    guardSelection();
    // refresh() leaves storeChanged false, so a narrower filter keeps the open detail pane of the
    // same process.
    connect(m_rootOnly, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(this, &ScreenWidget::searchChanged, this, [this] { refresh(); });
    // The models hold snapshots, safe across a rebuild, but a rebuild that keeps every process id
    // notifies nothing about the lists; findingsChanged always follows it, so the screen shows
    // the new figures.
    for (auto signal : {&AuditStore::processesChanged, &AuditStore::processRootsChanged, &AuditStore::findingsChanged})
        connect(&m_store, signal, this, [this] { refresh(true); });

    // This first fill passes true so that the detail is built even though nothing was shown
    // before.
    refresh(true);
}

// Builds the bar with a two-segment Tree/List picker, the root-only switch, and the busy bar with
// the count at the end.
QWidget *ProcessesView::makeControls(QWidget *parent)
{
    auto *controls = new QWidget(parent);
    controls->setObjectName("processControls");
    auto *controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(controlsPaddingH, controlsPaddingV, controlsPaddingH, controlsPaddingV);
    auto *picker = new QWidget(controls);
    picker->setObjectName("viewPicker");
    picker->setAccessibleName(QStringLiteral("View"));
    picker->setFixedWidth(pickerWidth);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    // The group makes the two segments exclusive, so checking one segment unchecks the other.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const auto segment = [&](const char *title, Mode mode) {
        auto *button = new QToolButton(picker);
        button->setText(QString::fromUtf8(title));
        button->setCheckable(true);
        // Only the segment of the current mode starts checked; by default that is the tree.
        button->setChecked(mode == m_mode);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        pickerLayout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, mode] { setMode(mode); });
        return button;
    };
    m_treeButton = segment("Tree", Mode::tree);
    m_listButton = segment("List", Mode::list);
    controlsLayout->addWidget(picker);
    m_rootOnly = new QCheckBox(QStringLiteral("Only processes running as root"), controls);
    m_rootOnly->setObjectName("rootOnly");
    controlsLayout->addWidget(m_rootOnly);
    // endWithCount returns the busy bar and the count label; both are kept for updateBusy and
    // updateCount.
    std::tie(m_busy, m_count) = endWithCount(controlsLayout, "imageCount");
    return controls;
}

// Each guard gets a getter that returns the rows that should be selected and a setter for the
// user's choice. For example, with id 42 selected in tree mode, the tree getter returns
// indexOf(42) and the list getter returns nothing, so the hidden view stays unselected.
void ProcessesView::guardSelection()
{
    // One process id, kept across both presentations; only the shown one passes the user's choice on.
    m_treeGuard = new SelectionGuard(m_tree, {[this] {
                                                  const QModelIndex index = m_selection && m_mode == Mode::tree
                                                                                ? m_treeModel->indexOf(*m_selection)
                                                                                : QModelIndex();
                                                  return index.isValid() ? QModelIndexList{index} : QModelIndexList();
                                              },
                                              [this](const QModelIndexList &rows) {
                                                  if (m_mode != Mode::tree) return;
                                                  const ProcessNode *node = rows.isEmpty()
                                                                                ? nullptr
                                                                                : m_treeModel->nodeAt(rows.first());
                                                  // An empty selection clears m_selection, which
                                                  // brings back the placeholder.
                                                  choose(node ? std::optional<int64_t>(node->id) : std::nullopt);
                                              }});
    m_listGuard = new SelectionGuard(
        m_table, {[this] {
                      // rowOf gives -1 when the filter hides the process. The view then selects
                      // nothing, but m_selection is kept, so the row is selected again when it
                      // reappears.
                      const int row = m_selection && m_mode == Mode::list ? m_listModel->rowOf(*m_selection) : -1;
                      return row < 0 ? QModelIndexList() : QModelIndexList{m_listModel->index(row, 0)};
                  },
                  [this](const QModelIndexList &rows) {
                      if (m_mode != Mode::list) return;
                      choose(rows.isEmpty() ? std::nullopt
                                            : std::optional<int64_t>(m_listModel->processAt(rows.first().row()).id));
                  }});
}

QString ProcessesView::searchPrompt() const
{
    return QString::fromUtf8("Image, argument, pid, signing id\u2026");
}

QToolButton *ProcessesView::modeButton(Mode mode) const
{
    return mode == Mode::tree ? m_treeButton : m_listButton;
}

// The button is checked even when the mode is unchanged, so a call from restoreOwnPlace still
// updates the picker.
void ProcessesView::setMode(Mode mode)
{
    modeButton(mode)->setChecked(true);
    if (mode == m_mode) return;
    m_mode = mode;
    if (m_mode == Mode::tree) {
        // The outline was cleared when the list was shown, so it is derived again before it comes
        // back into view.
        refreshTree();
        m_presentations->setCurrentWidget(m_tree);
        // The outline's rows take any width; only the list's columns ask the pane to give way.
        m_frame->giveWayTo(nullptr);
    } else {
        // The outline is only kept while shown; the list is always current for the count.
        m_treeModel->clear();
        m_presentations->setCurrentWidget(m_table);
        m_frame->giveWayTo(m_table);
    }
    // Runs after the switch, so the guard of the presentation now shown selects the kept id.
    applySelection();
}

void ProcessesView::applySelection()
{
    (m_mode == Mode::tree ? m_treeGuard : m_listGuard)->apply();
}

ProcessRows::ProcessFilter ProcessesView::filter() const
{
    return ProcessRows::ProcessFilter(search(), m_rootOnly->isChecked());
}

// The list is refilled on every refresh, and the outline only while it is shown. The detail is
// brought up to date last.
void ProcessesView::refresh(bool storeChanged)
{
    m_listModel->setProcesses(m_store.processesSnapshot(), filter());
    if (m_mode == Mode::tree) refreshTree();
    updateDetail(storeChanged);
}

void ProcessesView::updateCount()
{
    // The count is the list model's row count, for example 1234 rows with the words " images"
    // after it.
    m_count->setText(Format::count(m_listModel->rowCount()) + QStringLiteral(" images"));
}

void ProcessesView::updateBusy()
{
    m_busy->setVisible(m_listModel->isDeriving() || m_treeModel->isDeriving());
}

// Connected to modelReset. A model with 4000 nodes opens every parent, while one with 6000 nodes
// opens only the parents that parents(false) returns.
void ProcessesView::openOutline()
{
    // Stored as open only, while the view's layout is still pending after the reset.
    const bool all = m_treeModel->nodeCount() <= expandAllLimit;
    for (const QModelIndex &parent : m_treeModel->parents(all)) m_tree->expand(parent);
}

void ProcessesView::refreshTree()
{
    m_treeModel->setTree(m_store.processTreeSnapshot(), filter());
}

// The id is stored before updateDetail runs, so updateDetail reads the new choice. Passing false
// keeps the pane when the id is unchanged.
void ProcessesView::choose(std::optional<int64_t> id)
{
    m_selection = id;
    updateDetail(false);
}

// Looks the id up in the store's live tree. The result is null when the id has no position or when
// its position falls outside processes.
const ProcessNode *ProcessesView::process(int64_t id) const
{
    const ProcessTree &tree = m_store.processTree();
    const std::optional<uint32_t> at = tree.position(id);
    return at && *at < tree.processes.size() ? &tree.processes[*at] : nullptr;
}

void ProcessesView::updateDetail(bool storeChanged)
{
    // Looked up in the flat list only: a placeholder has no detail.
    const ProcessNode *shown = m_selection ? process(*m_selection) : nullptr;
    // The same process keeps its pane (and scroll position) until the store changes.
    if (detail() && shown && !storeChanged && detail()->process().id == shown->id) return;
    // Cancels any earlier lineage run before the pane changes, including when nothing is selected.
    m_lineage.cancel();
    if (!shown) {
        m_frame->setDetail(nullptr);
        return;
    }
    m_frame->setDetail(new ProcessDetail(m_store, *shown, m_frame->pane()));
    // The lineage walks the whole list, backwards, up to 32 times: on the pool.
    m_lineage.run(
        this,
        [processes = m_store.processesSnapshot(), node = *shown](const PoolWork::Ticket &) {
            return ProcessRows::ancestry(node, *processes);
        },
        [this, id = shown->id](std::vector<ProcessNode> lineage) {
            // The lineage is dropped when another selection has replaced the pane before the
            // result arrives.
            if (detail() && detail()->process().id == id) detail()->setLineage(lineage);
        });
}

// In the code shown here, setDetail receives only a ProcessDetail or null, which is what this cast
// relies on.
ProcessDetail *ProcessesView::detail() const
{
    return static_cast<ProcessDetail *>(m_frame->detail());
}

QMenu *ProcessesView::processMenu(const ProcessNode &process)
{
    // The menu deletes itself when it closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A copy of the node, because the lambdas below may outlive the reference passed in.
    const ProcessNode node = process;
    // These switch to the Events screen, which replaces this one: they hold the store, not it.
    AuditStore *store = &m_store;
    // These connections use the menu as their context object, so they end when the menu is
    // deleted.
    connect(menu->addAction(QStringLiteral("Show Events for This Process")), &QAction::triggered, menu,
            [store, node] { store->showProcessEvents(node); });
    connect(menu->addAction(QStringLiteral("Show Exec Record")), &QAction::triggered, menu,
            [store, id = node.id, label = ProcessRows::execRecordLabel(node)] { store->showRecords({id}, label); });
    menu->addSeparator();
    // Made when chosen: a command line can run to megabytes.
    connect(menu->addAction(QStringLiteral("Copy Command Line")), &QAction::triggered, this, [this, node] {
        TrailRead::copyMade(node.trail().get(), QString::fromStdString(node.commandLine()), this);
    });
    return menu;
}

QMenu *ProcessesView::contextMenuForListRow(int row)
{
    // A row outside the model, or an id that the store no longer has, falls through to an empty
    // menu.
    if (row >= 0 && row < m_listModel->rowCount())
        if (const ProcessNode *shown = process(m_listModel->processAt(row).id)) return processMenu(*shown);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

bool ProcessesView::outlinePending() const
{
    return m_treeModel->isDeriving();
}

std::any ProcessesView::ownPlace() const
{
    // Saves the selection, the mode and the root-only switch, so the screen can be restored later.
    return OwnPlace{m_selection, m_mode, m_rootOnly->isChecked()};
}

void ProcessesView::restoreOwnPlace(const std::any &place)
{
    // The pointer form of any_cast returns null when the place holds another type, and such a
    // place is ignored.
    const auto *own = std::any_cast<OwnPlace>(&place);
    if (!own) return;
    // The id is set first, so the selection that setMode applies is the restored one. Setting the
    // switch afterwards refreshes the models only if its state actually changes.
    choose(own->selection);
    setMode(own->mode);
    m_rootOnly->setChecked(own->rootOnly);
}

bool ProcessesView::rowsPending() const
{
    return (m_mode == Mode::tree ? m_treeModel->isDeriving() : m_listModel->isDeriving());
}

QWidget *ProcessesView::mainView() const
{
    return m_mode == Mode::tree ? static_cast<QWidget *>(m_tree) : m_table;
}

std::any ProcessesView::rowIdentity(int row) const
{
    // An outline's rows are put back by the selection.
    if (m_mode != Mode::list) return {};
    // List rows are identified by process id; for the outline this returns an empty std::any.
    return m_listModel->processAt(row).id;
}

int ProcessesView::rowWithIdentity(const std::any &identity) const
{
    const auto *id = std::any_cast<int64_t>(&identity);
    // The result is -1 when the identity is not an int64_t or when the outline is shown.
    return id && m_mode == Mode::list ? m_listModel->rowOf(*id) : -1;
}
