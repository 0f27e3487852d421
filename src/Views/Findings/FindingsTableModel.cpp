/*
 * Feeds the findings table view from a FindingsRows::Table. The columns array declares every
 * column: its title, widths, text, sort key and delegate; ColumnTableModel draws cells from it.
 * The setters and sortBy store their input and call derive, which builds a new table on the pool
 * from copies of the inputs. When the result arrives, the model resets around the swap and emits
 * tableChanged. cellData adds only the raw severity for the badge column.
 */
#include "Views/Findings/FindingsTableModel.h"

#include "Views/Records/CellText.h"
#include "Views/Records/FindingColumns.h"
#include "Views/Records/ItemRoles.h"
#include "Views/Kit/TableTime.h"

namespace {

using FindingsRows::SortKey;

// The model argument is unused; it is there to match the function shape that TableColumn expects.
QString timeCell(const FindingsTableModel &, const Finding &f)
{
    return tableTimeText(f.time);
}
QString tacticCell(const FindingsTableModel &, const Finding &f)
{
    return cellText(f.category);
}
// The badge's text is painted, not a display text.
QString severitySpoken(const FindingsTableModel &, const Finding &f)
{
    return QString::fromUtf8(severityTitle(f.severity));
}

using Shared = FindingColumns<FindingsTableModel, Finding, SortKey>;

// The columns in display order: the one place a column is written. ATT&CK does not sort.
constexpr TableColumn<FindingsTableModel, Finding, SortKey> columns[] = {
    {.title = "Severity",
     .width = {70, 90},
     .accessible = severitySpoken,
     .sortKey = SortKey::severity,
     .delegate = CellDelegate::severityBadge},
    {.title = "Time",
     .width = {126, 150},
     .text = timeCell,
     .sortKey = SortKey::time,
     .widest = [] { return tableTimeText(widestTableTime()); },
     .delegate = CellDelegate::equalDigits},
    Shared::rule(CellFont::mediumBody, SortKey::rule),
    {.title = "Tactic", .width = {90, 130}, .text = tacticCell, .sortKey = SortKey::category, .ink = CellInk::secondary},
    Shared::technique(),
    Shared::user(SortKey::user),
    Shared::summary(110, SortKey::summary),
};
// Keeps the array and the Column enum the same length, so a column index from the enum always
// names an entry.
static_assert(std::size(columns) == FindingsTableModel::numColumns, "one entry per column");

} // namespace

// Starting from a table built from a null snapshot gives empty findings and zero rows, so the
// accessors work before the first derive.
FindingsTableModel::FindingsTableModel(QObject *parent)
    : ColumnTableModel(columns, parent)
    , m_table(std::make_shared<const FindingsRows::Table>(FindingsRows::table(nullptr, Severity::low, {}, {})))
{}

void FindingsTableModel::setFindings(FindingsRows::FindingsSnapshot findings)
{
    // Unlike the minimum and the search, a new snapshot always re-derives, even if it holds the
    // same findings.
    m_findings = std::move(findings);
    derive();
}

void FindingsTableModel::setMinimum(Severity minimum)
{
    if (minimum == m_minimum) return;
    m_minimum = minimum;
    derive();
}

void FindingsTableModel::setSearch(const QString &search)
{
    if (search == m_search) return;
    m_search = search;
    derive();
}

void FindingsTableModel::sortBy(SortKey key, bool ascending)
{
    // The order is always re-derived, even when it is unchanged.
    m_order = {key, ascending};
    derive();
}

void FindingsTableModel::derive()
{
    m_deriving.run(
        this,
        [findings = m_findings, minimum = m_minimum, search = m_search, order = m_order](const PoolWork::Ticket &) {
            return std::make_shared<const FindingsRows::Table>(FindingsRows::table(findings, minimum, search, order));
        },
        [this](std::shared_ptr<const FindingsRows::Table> table) {
            // The reset wraps the swap, so views drop their old indices before rows point into the
            // new snapshot.
            beginResetModel();
            m_table = std::move(table);
            endResetModel();
            emit tableChanged();
        });
}

int FindingsTableModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_table->rows.size());
}

QVariant FindingsTableModel::cellData(const Finding &finding, int column, int role) const
{
    // Only the severity role on the severity column carries data here; every other value comes
    // from the column table.
    if (role == ItemRoles::severityRole && column == severityColumn) return rawValue(finding.severity);
    return {};
}
