/*
 * Provides a table model for the monitor alert history, together with free helpers the alert list
 * uses for filtering, counting, choosing the alerts a context menu acts on, copying, and picking
 * the alert to detail. The columns array defines each column's title, width, text and delegate for
 * ColumnTableModel. cellData adds the roles that depend on each alert: the unread dot, the
 * severity or monitor cell, and a semibold rule. setRows also keeps m_rowByID, a list of (id, row)
 * pairs sorted by id that rowOf searches by binary search.
 */
#include "Views/Monitor/AlertTableModel.h"

#include "Views/Records/FindingColumns.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/ItemRoles.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Shapes.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TableTime.h"

#include <algorithm>

#include <QLocale>

namespace {

QString raisedCell(const AlertTableModel &, const MonitorAlert &a)
{
    return alertRaisedText(a.raisedAt);
}

using Shared = FindingColumns<AlertTableModel, MonitorAlert>;

// The columns in display order: the one place a column is written. A severity's texts and an
// unread rule's weight depend on the alert (cellData).
constexpr TableColumn<AlertTableModel, MonitorAlert> columns[] = {
    {.title = "", .width = {14, 14}, .delegate = CellDelegate::own},
    {.title = "Severity", .width = {80, 95}, .delegate = CellDelegate::severityBadge},
    {.title = "Raised",
     .width = {120, 140},
     .text = raisedCell,
     .widest = [] { return alertRaisedText(widestTableTime()); },
     .delegate = CellDelegate::equalDigits},
    Shared::rule(CellFont::standard),
    Shared::technique(),
    Shared::user(),
    Shared::summary(120),
};
// Ties the array to the Column enum, so adding a column without its entry fails to compile.
static_assert(std::size(columns) == AlertTableModel::numColumns, "one entry per column");

} // namespace

// With newOnly set, only unacknowledged alerts are kept; the history's order is preserved either
// way.
std::vector<MonitorAlert> alertRows(const std::vector<MonitorAlert> &history, bool newOnly)
{
    std::vector<MonitorAlert> rows;
    for (const MonitorAlert &alert : history)
        if (!newOnly || !alert.acknowledged) rows.push_back(alert);
    return rows;
}

// For example, 12 alerts with 3 unacknowledged give "12 total · 3 new".
QString alertHistoryCounts(size_t total, int64_t unacknowledged)
{
    return Format::count(int64_t(total)) + QStringLiteral(" total · ") + Format::count(unacknowledged)
           + QStringLiteral(" new");
}

// With no clicked row, the result is empty. A click inside the selection acts on the whole
// selection, and a click outside it acts on the clicked alert alone. For example, clicking B with
// {A, B} selected gives {A, B}, while clicking C gives {C}.
std::set<Uuid> alertMenuIDs(const std::optional<Uuid> &clicked, const std::set<Uuid> &selection)
{
    if (!clicked) return {};
    if (selection.contains(*clicked)) return selection;
    return {*clicked};
}

// Lines follow the history's order, not the set's, and ids missing from the history are skipped.
QString alertSummaryText(const std::vector<MonitorAlert> &history, const std::set<Uuid> &ids)
{
    QStringList lines;
    for (const MonitorAlert &alert : history) {
        if (!ids.contains(alert.id)) continue;
        lines << severityStyle(alert.severity()).title + QStringLiteral(" · ") + QString::fromStdString(alert.rule)
                     + QStringLiteral(" · ") + QString::fromStdString(alert.summary);
    }
    return lines.join(u'\n');
}

// Only a selection of exactly one alert has a detail. An id no longer in the history also yields
// nothing.
std::optional<MonitorAlert> detailAlert(const std::vector<MonitorAlert> &history, const std::set<Uuid> &selection)
{
    if (selection.size() != 1) return std::nullopt;
    for (const MonitorAlert &alert : history)
        if (alert.id == *selection.begin()) return alert;
    return std::nullopt;
}

QString alertRaisedText(double raisedAt)
{
    const bool twelveHour = Format::usesTwelveHourClock();
    // Unlike the row time, this pattern includes seconds.
    return Format::pattern(raisedAt,
                           twelveHour ? QStringLiteral("MMM d, h:mm:ss AP") : QStringLiteral("MMM d, HH:mm:ss"));
}

AlertTableModel::AlertTableModel(QObject *parent)
    : ColumnTableModel(columns, parent)
    , m_monitorIcon(symbolIcon(Symbol::boltHorizontalCircle, Style::Role::secondaryText))
    , m_captionFont(Style::caption())
    , m_semibold(Style::semibold(QFont()))
{}

bool AlertTableModel::setRows(std::vector<MonitorAlert> rows)
{
    // When the ids match in the same order, only the data changes: the view gets dataChanged
    // instead of a reset, keeping its selection and scroll position, and false is returned. Two
    // empty lists also count as the same, and no signal is emitted.
    const bool sameAlerts = rows.size() == m_rows.size()
                            && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                          [](const MonitorAlert &a, const MonitorAlert &b) { return a.id == b.id; });
    if (sameAlerts) {
        m_rows = std::move(rows);
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, numColumns - 1));
        return false;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_rowByID.clear();
    m_rowByID.reserve(m_rows.size());
    // Maps each id to its row and is then sorted by id, so rowOf can search it by binary search.
    for (size_t i = 0; i < m_rows.size(); ++i) m_rowByID.emplace_back(m_rows[i].id, int(i));
    std::sort(m_rowByID.begin(), m_rowByID.end());
    endResetModel();
    return true;
}

const QIcon &AlertTableModel::dot() const
{
    // In the accent of the moment: a desktop may switch to dark under the open window.
    if (const QColor accent = Style::accent(); accent != m_dotColor) {
        m_dotColor = accent;
        m_dot = QIcon(dotPixmap(accent, 7));
    }
    return m_dot;
}

int AlertTableModel::rowOf(const Uuid &id) const
{
    const auto found = std::lower_bound(m_rowByID.begin(), m_rowByID.end(), id,
                                        [](const std::pair<Uuid, int> &entry, const Uuid &key) {
                                            return entry.first < key;
                                        });
    // Returns -1 for an id not in the current rows. With duplicate ids, lower_bound finds the
    // first entry in sort order.
    return found != m_rowByID.end() && found->first == id ? found->second : -1;
}

int AlertTableModel::widestRule(const QFont &font) const
{
    const QFont semibold = Style::semibold(font);
    int widest = 0;
    for (const MonitorAlert &alert : m_rows)
        widest = std::max(widest, cellWidth(alert.acknowledged ? font : semibold, QString::fromStdString(alert.rule)));
    return widest;
}

int AlertTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: child indexes have no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AlertTableModel::cellData(const MonitorAlert &alert, int column, int role) const
{
    const bool monitor = alert.kind == MonitorAlert::Kind::monitor;
    switch (Column(column)) {
    case dotColumn:
        // The dot column carries only the dot, and only for unacknowledged alerts.
        if (role == Qt::DecorationRole && !alert.acknowledged) return dot();
        return {};
    case severityColumn:
        if (monitor) {
            // A monitor alert has no severity, so its cell is drawn as text with the bolt icon in
            // the caption font instead of a badge.
            if (role == Qt::DisplayRole) return QStringLiteral("Monitor");
            if (role == Qt::DecorationRole) return m_monitorIcon;
            if (role == Qt::FontRole) return m_captionFont;
            if (role == Qt::ForegroundRole) return Style::secondaryText();
            return {};
        }
        // The badge delegate reads the severity as an int from this role.
        if (role == ItemRoles::severityRole) return int(alert.severity());
        // The badge's text is painted, not a display text.
        if (role == Qt::AccessibleTextRole) return QString::fromUtf8(severityTitle(alert.severity()));
        return {};
    case ruleColumn:
        if (role == Qt::FontRole && !alert.acknowledged) return m_semibold;
        return {};
    case raisedColumn:
    case techniqueColumn:
    case userColumn:
    case summaryColumn:
    // These columns take their text from the columns table, so cellData adds nothing for them.
    case numColumns: break;
    }
    return {};
}
