/*
 * Describes the columns of the Reference screen's Classes and Events tables, each entry giving a
 * title, a width range, a text function and its presentation, and hands these tables to
 * RowListModel. Each text function is a captureless lambda stored as a function pointer that takes
 * the model and a row. cellData adds only what the tables lack: left alignment in both models, and
 * the colour of the events' Loaded count.
 */
#include "Views/Reference/ReferenceModels.h"

#include "Views/Kit/Formatters.h"
#include "Views/Kit/Style.h"

namespace {

// Shown in place of a count that is absent.
const QString dash = QStringLiteral("—");

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QString loaded(const std::optional<int64_t> &records)
{
    // Only an absent count gives the dash; a present zero is still formatted as a count.
    return records ? Format::count(*records) : dash;
}

using ClassCell = QString (*)(const ReferenceClassModel &, const ReferenceClassRow &);
using EventCell = QString (*)(const ReferenceEventModel &, const ReferenceEventRow &);

// The cell functions here read only the row; the model parameter exists to fit the ClassCell
// pointer type.
constexpr ClassCell className = [](const ReferenceClassModel &, const ReferenceClassRow &row) {
    return text(row.info.shortName);
};
constexpr ClassCell classMask = [](const ReferenceClassModel &, const ReferenceClassRow &row) {
    // Always eight zero-padded hex digits: a mask of 0x400 shows as "0x00000400".
    return QStringLiteral("0x%1").arg(row.info.mask, 8, 16, QLatin1Char('0'));
};
constexpr ClassCell classDescription = [](const ReferenceClassModel &, const ReferenceClassRow &row) {
    return text(row.info.description);
};
constexpr ClassCell classDefined = [](const ReferenceClassModel &, const ReferenceClassRow &row) {
    return Format::count(row.definedEvents);
};
constexpr ClassCell classLoaded = [](const ReferenceClassModel &, const ReferenceClassRow &row) {
    return loaded(row.loadedRecords);
};

// The columns in display order: the one place a column is written. All but the description are
// fixed, which takes the width the others leave.
constexpr TableColumn<ReferenceClassModel, ReferenceClassRow> classColumns[] = {
    {.title = "Class", .width = {60, 60}, .text = className, .font = CellFont::semiboldMonospacedBody},
    {.title = "Mask",
     .width = {100, 100},
     .text = classMask,
     .font = CellFont::monospacedCallout,
     .ink = CellInk::secondary},
    {.title = "Description", .width = {0, 0}, .text = classDescription, .stretches = true},
    {.title = "Events defined", .width = {100, 100}, .text = classDefined, .delegate = CellDelegate::equalDigits},
    {.title = "Loaded records", .width = {110, 110}, .text = classLoaded, .delegate = CellDelegate::equalDigits},
};
// Keeps this table the same length as the Column enum; the enum's order must match the table's
// order as well, since columns are looked up by position.
static_assert(std::size(classColumns) == ReferenceClassModel::numColumns, "one entry per column");

constexpr EventCell eventNumber = [](const ReferenceEventModel &, const ReferenceEventRow &row) {
    return QString::number(row.info.number);
};
constexpr EventCell eventName = [](const ReferenceEventModel &, const ReferenceEventRow &row) {
    return text(row.info.name);
};
constexpr EventCell eventDescription = [](const ReferenceEventModel &, const ReferenceEventRow &row) {
    return text(row.info.description);
};
constexpr EventCell eventClasses = [](const ReferenceEventModel &, const ReferenceEventRow &row) {
    QStringList classes;
    for (const auto &c : row.info.classes) classes << text(c);
    // Class names joined by commas with no spaces, in the order the event info lists them.
    return classes.join(QLatin1Char(','));
};
constexpr EventCell eventLoaded = [](const ReferenceEventModel &, const ReferenceEventRow &row) {
    return loaded(row.loadedRecords);
};

// "#", "Classes" and "Loaded" are fixed; the name and the description give way down to 160.
// The count reads as a link (cellData).
constexpr TableColumn<ReferenceEventModel, ReferenceEventRow> eventColumns[] = {
    {.title = "#", .width = {60, 60}, .text = eventNumber, .delegate = CellDelegate::equalDigits},
    {.title = "Name", .width = {160, 230}, .text = eventName, .font = CellFont::monospacedCallout},
    {.title = "Description", .width = {160, 260}, .text = eventDescription, .stretches = true},
    {.title = "Classes",
     .width = {100, 100},
     .text = eventClasses,
     .font = CellFont::monospacedCallout,
     .ink = CellInk::secondary},
    {.title = "Loaded", .width = {70, 70}, .text = eventLoaded, .delegate = CellDelegate::equalDigits},
};
static_assert(std::size(eventColumns) == ReferenceEventModel::numColumns, "one entry per column");

} // namespace

// The column table passed here fixes the model's columns and their texts.
ReferenceClassModel::ReferenceClassModel(QObject *parent) : RowListModel(classColumns, parent) {}

QVariant ReferenceClassModel::cellData(const Row &, int, int role) const
{
    // Only the alignment role is answered; every other role gets an empty QVariant from this
    // function.
    return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
}

ReferenceEventModel::ReferenceEventModel(QObject *parent) : RowListModel(eventColumns, parent) {}

QVariant ReferenceEventModel::cellData(const Row &row, int column, int role) const
{
    switch (role) {
    case Qt::ForegroundRole:
        // The count reads as a link; without records the dash is only a placeholder.
        if (column == loadedColumn) return row.loadedRecords ? Style::link() : Style::tertiaryText();
        return {};
    // The same alignment for every column.
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}
