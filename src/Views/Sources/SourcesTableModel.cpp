/*
 * A table model of the loaded sources. Each cell function turns one TrailSource into one column's
 * text. The columns array ties these functions to titles, widths, ink and delegates for
 * ColumnTableModel, and cellData adds icons, colours, alignment and the custom roles. setSources
 * swaps in the store's shared snapshot inside a single model reset and rebuilds the id-to-row
 * index that rowOf reads.
 */
#include "Views/Sources/SourcesTableModel.h"

#include "Views/Sources/SourceRows.h"

#include "Views/Kit/Formatters.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TableTime.h"

namespace {

// Every cell function takes the model so it fits TableColumn's function shape, though none of them
// uses it.
QString fileCell(const SourcesTableModel &, const TrailSource &s)
{
    return QString::fromStdString(s.name);
}
QString pathCell(const SourcesTableModel &, const TrailSource &s)
{
    // The tooltip shows the full path, or the name when the source has no path.
    return QString::fromStdString(s.path.value_or(s.name));
}
QString kindCell(const SourcesTableModel &, const TrailSource &s)
{
    return QString::fromUtf8(rawValue(s.kind));
}
QString sizeCell(const SourcesTableModel &, const TrailSource &s)
{
    return Format::byteCount(s.bytes);
}
QString recordsCell(const SourcesTableModel &, const TrailSource &s)
{
    return Format::count(s.recordCount);
}
QString firstCell(const SourcesTableModel &, const TrailSource &s)
{
    return SourcesTableModel::timeText(s.first);
}
QString lastCell(const SourcesTableModel &, const TrailSource &s)
{
    return SourcesTableModel::timeText(s.last);
}
QString integrityCell(const SourcesTableModel &, const TrailSource &s)
{
    return integrityText(s);
}
// The time columns measure their width from the widest time the table can show, so any date fits.
QString widestTime()
{
    return SourcesTableModel::timeText(widestTableTime());
}

// The columns in display order: the one place a column is written. The name takes whatever
// width the other columns leave.
constexpr TableColumn<SourcesTableModel, TrailSource> columns[] = {
    {.title = "File", .width = {200, 300}, .text = fileCell, .toolTip = pathCell, .stretches = true},
    {.title = "Kind", .width = {70, 70}, .text = kindCell, .ink = CellInk::secondary},
    {.title = "Size", .width = {70, 70}, .text = sizeCell, .delegate = CellDelegate::equalDigits},
    {.title = "Records", .width = {70, 70}, .text = recordsCell, .delegate = CellDelegate::equalDigits},
    {.title = "First record", .width = {140, 160}, .text = firstCell, .widest = widestTime},
    {.title = "Last record", .width = {140, 160}, .text = lastCell, .widest = widestTime},
    {.title = "Integrity", .width = {90, 110}, .text = integrityCell},
};
// Keeps the array and the Column enum the same length, so every column index has an entry.
static_assert(std::size(columns) == SourcesTableModel::numColumns, "one entry per column");

// Green when the source has no issues, orange otherwise. The integrity icon and its text share
// this colour.
QColor integrityColour(const TrailSource &s)
{
    return s.issues.empty() ? Style::green() : Style::orange();
}

} // namespace

SourcesTableModel::SourcesTableModel(QObject *parent) : ColumnTableModel(columns, parent) {}

QString SourcesTableModel::timeText(const std::optional<double> &time)
{
    if (!time) return QStringLiteral("—");
    return Format::dateTime(*time, Format::DateStyle::abbreviated, Format::TimeStyle::standard);
}

void SourcesTableModel::setSources(SourcesSnapshot sources)
{
    beginResetModel();
    // A null snapshot becomes an empty vector, so m_sources is never null for rowCount, rowAt and
    // sources().
    m_sources = sources ? std::move(sources) : std::make_shared<const std::vector<TrailSource>>();
    m_rowByID.clear();
    m_rowByID.reserve(qsizetype(m_sources->size()));
    // QHash::insert replaces an existing key, so if two sources share an id the later row wins.
    for (size_t i = 0; i < m_sources->size(); ++i) m_rowByID.insert((*m_sources)[i].id, int(i));
    endResetModel();
}

int SourcesTableModel::rowOf(int64_t id) const
{
    return m_rowByID.value(id, -1);
}

int SourcesTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_sources->size());
}

QVariant SourcesTableModel::cellData(const TrailSource &s, int column, int role) const
{
    switch (role) {
    case Qt::DecorationRole:
        // The File column shows the kind's symbol in the default tone. The Integrity column's
        // symbol is tinted to match its text.
        if (column == fileColumn) return symbolIcon(QString::fromUtf8(sourceKindSymbol(s.kind)));
        if (column == integrityColumn)
            return symbolIcon(QString::fromUtf8(integritySymbol(s)), Style::Tone::fixed(integrityColour(s)));
        break;
    case Qt::ForegroundRole:
        if (column == integrityColumn) return Style::ink(integrityColour(s));
        break;
    case symbolRole:
        if (column == fileColumn) return QString::fromUtf8(sourceKindSymbol(s.kind));
        if (column == integrityColumn) return QString::fromUtf8(integritySymbol(s));
        break;
    // The source id is returned for every column, and the view's selection and row menus read it.
    case sourceIDRole: return qint64(s.id);
    case Qt::TextAlignmentRole:
        // Size and Records align right so their digits line up; every other column aligns left.
        if (column == sizeColumn || column == recordsColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}
