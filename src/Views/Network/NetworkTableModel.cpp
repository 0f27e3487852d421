/*
 * Defines the seven columns of the network table and runs the model that shows a derived
 * NetworkRows::Table. setSource and sortBy store their inputs and call derive, which copies the
 * snapshot, the switch, the search and the order into a job run through m_deriving. The finished
 * table is passed to setTable, which swaps it in with one model reset and then emits tableChanged.
 * Cell texts come from the column functions when asked, while cellData supplies the colour, result
 * and record-id roles, and flags makes only the address cell editable.
 */
#include "Views/Network/NetworkTableModel.h"

#include "Engine/Analysis/Detections.h"
#include "Engine/Analysis/DisplayKeys.h"
#include "Engine/Record/PathComponents.h"
#include "Views/Records/CellText.h"
#include "Views/Records/ItemRoles.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/TableTime.h"
#include "Views/Records/UserLabel.h"

#include <algorithm>

namespace {

using NetworkRows::SortKey;

// Serves as both the text and the tool tip of the Address column: every socket of the record is
// joined with ", ", and a long result is cut in the middle.
QString joinedSockets(const NetworkTableModel &, const AuditRecord &record)
{
    return cellText(JoinedText(record.sockets(), ", "), Qt::ElideMiddle);
}
QString timeCell(const NetworkTableModel &, const AuditRecord &r)
{
    return tableTimeText(r.time);
}
QString eventCell(const NetworkTableModel &, const AuditRecord &r)
{
    return QString::fromStdString(DisplayKeys::eventLabel(r));
}
QString processCell(const NetworkTableModel &, const AuditRecord &r)
{
    // A record without a process image gets an empty cell; otherwise only the last path component
    // is shown.
    return r.processImage ? cellText(lastPathComponent(*r.processImage)) : QString();
}
QString pidCell(const NetworkTableModel &, const AuditRecord &r)
{
    return QString::number(DisplayKeys::pidValue(r));
}
QString userCell(const NetworkTableModel &, const AuditRecord &r)
{
    return QString::fromStdString(DisplayKeys::userLabel(r));
}
// The badge paints no text.
QString resultBadge(const NetworkTableModel &, const AuditRecord &r)
{
    // A return status of 0 counts as success; the same text is the cell's tool tip and its
    // accessible text.
    return ResultBadgePainter::toolTip(r.returnStatus == 0);
}

// The columns in display order: the one place a column is written.
constexpr TableColumn<NetworkTableModel, AuditRecord, SortKey> columns[] = {
    {.title = "Time",
     .width = {110, 140},
     .text = timeCell,
     .sortKey = SortKey::time,
     .widest = [] { return tableTimeText(widestTableTime()); },
     .delegate = CellDelegate::equalDigits},
    {.title = "Event", .width = {80, 110}, .text = eventCell, .sortKey = SortKey::event},
    {.title = "Process", .width = {80, 120}, .text = processCell, .sortKey = SortKey::process},
    {.title = "PID",
     .width = {40, 55},
     .text = pidCell,
     .sortKey = SortKey::pid,
     .widest = widestPid,
     .delegate = CellDelegate::equalDigits},
    {.title = "User",
     .width = {60, 90},
     .text = userCell,
     .sortKey = SortKey::user,
     .widest = widestSampleUser,
     .delegate = CellDelegate::userLabel},
    // The screen's delegate lets the address be selected and copied.
    {.title = "Address",
     .width = {160, 280},
     .text = joinedSockets,
     .toolTip = joinedSockets,
     .sortKey = SortKey::address,
     .font = CellFont::monospacedCallout,
     .delegate = CellDelegate::own,
     .stretches = true},
    {.title = "Result",
     .width = {40, 50},
     .toolTip = resultBadge,
     .accessible = resultBadge,
     .sortKey = SortKey::result,
     .delegate = CellDelegate::resultBadge},
};
// Keeps the table and the Column enum in step, so adding a column to only one of them fails to
// compile.
static_assert(std::size(columns) == NetworkTableModel::numColumns, "one entry per column");

} // namespace

// m_table starts as an empty table, so rowCount and the accessors have a table to read before the
// first derivation lands.
NetworkTableModel::NetworkTableModel(QObject *parent)
    : ColumnTableModel(columns, parent), m_table(std::make_shared<const NetworkRows::Table>())
{}

void NetworkTableModel::setSource(RecordSnapshot records, bool hideLocal, std::string search)
{
    m_records = std::move(records);
    m_hideLocal = hideLocal;
    m_search = std::move(search);
    derive();
}

void NetworkTableModel::derive()
{
    // Nothing is derived until setSource supplies a snapshot; an order set earlier by sortBy is
    // kept in m_order and used by the first derive.
    if (!m_records) return;
    // The job captures copies of the inputs, so later changes to the members do not reach a
    // derivation already running; the second lambda hands its result to setTable.
    m_deriving.run(
        this,
        [records = m_records, hideLocal = m_hideLocal, search = m_search,
         order = m_order](const PoolWork::Ticket &ticket) {
            // The derivation receives a callback that reports ticket.stale(), so it can ask
            // whether its request is still current.
            return std::make_shared<const NetworkRows::Table>(
                NetworkRows::table(records, hideLocal, search, order, [&ticket] { return ticket.stale(); }));
        },
        [this](std::shared_ptr<const NetworkRows::Table> table) { setTable(std::move(table)); });
}

void NetworkTableModel::setTable(std::shared_ptr<const NetworkRows::Table> table)
{
    beginResetModel();
    // A null table is replaced by an empty one, which keeps m_table non-null for rowCount and the
    // accessors.
    m_table = table ? std::move(table) : std::make_shared<const NetworkRows::Table>();
    endResetModel();
    // Emitted after endResetModel, so listeners such as the view's cards and count read the new
    // table.
    emit tableChanged();
}

void NetworkTableModel::sortBy(SortKey key, bool ascending)
{
    m_order = {key, ascending};
    derive();
}

int NetworkTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: any valid parent has no child rows.
    return parent.isValid() ? 0 : int(m_table->rows.size());
}

QVariant NetworkTableModel::cellData(const AuditRecord &record, int column, int role) const
{
    switch (role) {
    case Qt::ForegroundRole:
        // Only the process column is coloured, and only when the record has a process image that
        // Detections::suspiciousLocation flags.
        if (column == processColumn && record.processImage && Detections::suspiciousLocation(*record.processImage))
            return Style::ink(Style::orange());
        return {};
    // The result column carries a success flag (status 0) for the badge delegate; other columns
    // get no value.
    case ItemRoles::resultRole: return column == resultColumn ? QVariant(record.returnStatus == 0) : QVariant();
    // The record id is answered in every column, whichever cell the caller reads.
    case ItemRoles::recordIDRole: return QVariant::fromValue(qint64(record.id));
    default: return {};
    }
}

Qt::ItemFlags NetworkTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only address cells become editable; the view's AddressDelegate writes nothing back, so
    // editing only opens the copyable line edit.
    if (index.isValid() && index.column() == addressColumn) flags |= Qt::ItemIsEditable;
    return flags;
}
