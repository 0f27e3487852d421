/*
 * Supplies two Qt models over the process data: a one-column tree built from a flat outline and a
 * sortable table. Both derive their rows on the pool through m_deriving and install the result
 * with a model reset; clear cancels pending derivation before emptying. The tree's indexes carry a
 * row's position in the outline as their internal id, and the outline's parent, firstChild and
 * childCount fields map those positions to Qt's parent/child structure. The table takes its text,
 * widths, fonts and sorting from the columns array, and cellData adds the foreground, user-ID and
 * process-ID roles.
 */
#include "Views/Processes/ProcessModels.h"

#include "Engine/Analysis/Detections.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/TableTime.h"
#include "Views/Processes/ProcessRow.h"

#include <array>

// ProcessTreeModel

ProcessTreeModel::ProcessTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

// The reset brackets the swap because existing indexes hold positions into the old rows, which
// mean nothing in the new outline.
void ProcessTreeModel::setOutline(ProcessRows::OutlineSnapshot outline)
{
    beginResetModel();
    m_outline = std::move(outline);
    endResetModel();
}

void ProcessTreeModel::setTree(ProcessTreeSnapshot tree, const ProcessRows::ProcessFilter &filter)
{
    // The tree and the filter are moved or copied into the pool job, which builds the outline; the
    // result is installed through setOutline with this model as the callback's context.
    m_deriving.run(
        this, [tree = std::move(tree), filter](const PoolWork::Ticket &) { return ProcessRows::outline(tree, filter); },
        [this](ProcessRows::OutlineSnapshot outline) { setOutline(std::move(outline)); });
}

void ProcessTreeModel::clear()
{
    m_deriving.cancel();
    beginResetModel();
    m_outline.reset();
    endResetModel();
}

const ProcessRows::ProcessOutline::Row *ProcessTreeModel::rowAt(const QModelIndex &index) const
{
    // Returns null with no outline, for an invalid index, one from another model, or an internal
    // id past the end of rows.
    if (!m_outline || !index.isValid() || index.model() != this || index.internalId() >= m_outline->rows.size())
        return nullptr;
    return &m_outline->rows[index.internalId()];
}

const ProcessNode *ProcessTreeModel::nodeAt(const QModelIndex &index) const
{
    const ProcessRows::ProcessOutline::Row *row = rowAt(index);
    return row ? &m_outline->node(*row) : nullptr;
}

QModelIndex ProcessTreeModel::indexOf(int64_t id) const
{
    const std::optional<int32_t> at = m_outline ? m_outline->rowOf(id) : std::nullopt;
    if (!at) return {};
    // The internal id is the position in rows, while the index's row is that entry's position
    // among its siblings.
    return createIndex(m_outline->rows[size_t(*at)].row, 0, quintptr(*at));
}

QModelIndexList ProcessTreeModel::parents(bool all) const
{
    QModelIndexList found;
    if (!m_outline) return found;
    // Rows run level by level, so the roots' rows come first.
    const size_t end = all ? m_outline->rows.size() : size_t(m_outline->rootCount);
    for (size_t at = 0; at < end; ++at) {
        const ProcessRows::ProcessOutline::Row &row = m_outline->rows[at];
        // Only rows that have children are returned.
        if (row.childCount > 0) found << createIndex(row.row, 0, quintptr(at));
    }
    return found;
}

QModelIndex ProcessTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0 || !m_outline) return {};
    // Roots come first in rows, so root r sits at position r and its internal id equals its row.
    if (!parent.isValid()) return row < m_outline->rootCount ? createIndex(row, 0, quintptr(row)) : QModelIndex();
    const ProcessRows::ProcessOutline::Row *owner = rowAt(parent);
    if (!owner || row >= owner->childCount) return {};
    // A row's children are contiguous from firstChild, so child r is at firstChild + r; with
    // firstChild 12, row 2 maps to position 14.
    return createIndex(row, 0, quintptr(owner->firstChild + row));
}

QModelIndex ProcessTreeModel::parent(const QModelIndex &child) const
{
    const ProcessRows::ProcessOutline::Row *row = rowAt(child);
    // A negative parent marks a root, whose parent is the invalid index.
    if (!row || row->parent < 0) return {};
    return createIndex(m_outline->rows[size_t(row->parent)].row, 0, quintptr(row->parent));
}

int ProcessTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!m_outline) return 0;
    if (!parent.isValid()) return m_outline->rootCount;
    // Only column 0 has children.
    if (parent.column() != 0) return 0;
    const ProcessRows::ProcessOutline::Row *row = rowAt(parent);
    return row ? row->childCount : 0;
}

int ProcessTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ProcessTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant ProcessTreeModel::data(const QModelIndex &index, int role) const
{
    const ProcessNode *node = nodeAt(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole: return ProcessRows::fileName(*node);
    // The tooltip shows the command line elided in the middle, keeping its start and end.
    case Qt::ToolTipRole: return cellText(node->commandLineText(), Qt::ElideMiddle);
    case ProcessRoles::processIDRole: return QVariant::fromValue(qint64(node->id));
    default: return {};
    }
}

// ProcessListModel

namespace {

using ProcessRows::SortKey;

QString startedCell(const ProcessListModel &, const ProcessNode &p)
{
    return tableTimeText(p.start);
}
QString pidCell(const ProcessListModel &, const ProcessNode &p)
{
    return QString::number(p.pid);
}
QString ppidCell(const ProcessListModel &, const ProcessNode &p)
{
    return p.ppid ? QString::number(*p.ppid) : QString::fromUtf8("\u2014");
}
QString imageCell(const ProcessListModel &, const ProcessNode &p)
{
    return cellText(p.image, Qt::ElideLeft);
}
QString commandLineCell(const ProcessListModel &, const ProcessNode &p)
{
    return cellText(p.commandLineText(), Qt::ElideMiddle);
}
QString signingIDCell(const ProcessListModel &, const ProcessNode &p)
{
    const auto signingID = p.signingID();
    return signingID ? cellText(*signingID) : QString::fromUtf8("\u2014");
}
QString eventsCell(const ProcessListModel &, const ProcessNode &p)
{
    return Format::count(p.eventCount);
}

// The columns in display order: the one place a column is written. The user's names are painted
// by the screen's delegate; PPID and Signing ID do not sort.
constexpr TableColumn<ProcessListModel, ProcessNode, SortKey> columns[] = {
    {.title = "Started",
     .width = {120, 140},
     .text = startedCell,
     .sortKey = SortKey::start,
     .widest = [] { return tableTimeText(widestTableTime()); },
     .delegate = CellDelegate::equalDigits},
    {.title = "PID",
     .width = {40, 55},
     .text = pidCell,
     .sortKey = SortKey::pid,
     .widest = widestPid,
     .delegate = CellDelegate::equalDigits},
    {.title = "PPID",
     .width = {40, 55},
     .text = ppidCell,
     .widest = widestPid,
     .ink = CellInk::secondary,
     .delegate = CellDelegate::equalDigits},
    {.title = "User", .width = {60, 90}, .sortKey = SortKey::user, .delegate = CellDelegate::own},
    {.title = "Image",
     .width = {140, 220},
     .text = imageCell,
     .sortKey = SortKey::image,
     .font = CellFont::monospacedCallout,
     .delegate = CellDelegate::elideStart},
    {.title = "Command line",
     .width = {200, 380},
     .text = commandLineCell,
     .toolTip = commandLineCell,
     .sortKey = SortKey::commandLine,
     .font = CellFont::monospacedCallout,
     .delegate = CellDelegate::elideMiddle,
     .stretches = true},
    {.title = "Signing ID",
     .width = {80, 150},
     .text = signingIDCell,
     .font = CellFont::monospacedCaption,
     .ink = CellInk::secondary},
    {.title = "Events",
     .width = {40, 55},
     .text = eventsCell,
     .sortKey = SortKey::eventCount,
     .delegate = CellDelegate::equalDigits},
};
// Fails the build if the table and numColumns fall out of step, so adding a column means changing
// both.
static_assert(std::size(columns) == ProcessListModel::numColumns, "one entry per column");

} // namespace

// m_list starts as the list derived from no processes, since rowCount dereferences it without a
// check before the first derivation lands.
ProcessListModel::ProcessListModel(QObject *parent)
    : ColumnTableModel(columns, parent), m_list(ProcessRows::processList(nullptr, {}, {}))
{}

void ProcessListModel::setProcesses(ProcessesSnapshot processes, const ProcessRows::ProcessFilter &filter)
{
    m_processes = std::move(processes);
    m_filter = filter;
    derive();
}

void ProcessListModel::clear()
{
    m_deriving.cancel();
    beginResetModel();
    m_processes.reset();
    // Reset to the same empty list rather than null, for the same reason as in the constructor.
    m_list = ProcessRows::processList(nullptr, {}, {});
    endResetModel();
}

void ProcessListModel::sortBy(SortKey key, bool ascending)
{
    // Only the order changes; the current processes and filter are derived again with it.
    m_order = {key, ascending};
    derive();
}

void ProcessListModel::derive()
{
    m_deriving.run(
        this,
        [processes = m_processes, filter = m_filter, order = m_order](const PoolWork::Ticket &) {
            return ProcessRows::processList(processes, filter, order);
        },
        [this](ProcessRows::ProcessListSnapshot list) {
            beginResetModel();
            m_list = std::move(list);
            endResetModel();
        });
}

int ProcessListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_list->rows.size());
}

QVariant ProcessListModel::cellData(const ProcessNode &process, int column, int role) const
{
    switch (role) {
    case Qt::ForegroundRole:
        // Only the image column is tinted, and only when Detections reports a suspicious location
        // for the image path.
        if (column == imageColumn && Detections::suspiciousLocation(process.image)) return Style::ink(Style::orange());
        return {};
    case ProcessRoles::userIDsRole:
        // Both user IDs are packed into one 64-bit value for the User column's own delegate: auid
        // in the high 32 bits, euid in the low; auid 501 with euid 0 gives 2151778615296.
        return column == userColumn ? QVariant(quint64(process.auid) << 32 | process.euid) : QVariant();
    // The process id is given for every column, so any cell leads back to its process.
    case ProcessRoles::processIDRole: return QVariant::fromValue(qint64(process.id));
    default: return {};
    }
}
