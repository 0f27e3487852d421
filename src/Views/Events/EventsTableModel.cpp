/*
 * Turns a filtered record selection into the events table: row count, cell texts, icons, and a
 * mapping between table rows and snapshot positions. Under the time key the filtered order already
 * is the display order, read forward or backward with no extra work. Under any other key,
 * `sortedRows` ranks every row and sorts the result inside `m_sorting`; `show` then resets the
 * model with the sorted positions and their inverse, `rowOfIndex`, which `rowOf` uses to find a
 * record's row. The `columns` table defines each column's text, tooltip and sort key. Labels are
 * cached per model, keyed by event number, user pair or failure status.
 */
#include "Views/Events/EventsTableModel.h"

#include "Engine/Analysis/DisplayKeys.h"
#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/BSMErrno.h"
#include "Engine/Record/PathComponents.h"
#include "Engine/Support/UtcTime.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/ItemRoles.h"
#include "Views/Kit/NaturalCompare.h"
#include "Views/Records/RecordCells.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TableTime.h"
#include "Views/Records/UserLabel.h"
#include "Views/Records/TextRanks.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Ranks of distinct keys under `less`; keys that are equivalent share a rank, so they stay ties.
template <typename Key, typename Less>
std::vector<uint32_t> ranksOf(const std::vector<Key> &distinct, Less less)
{
    // Indices are sorted rather than the keys themselves, so each key keeps its slot and can
    // receive its rank.
    std::vector<uint32_t> order(distinct.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(distinct[a], distinct[b]); });
    std::vector<uint32_t> rank(distinct.size());
    uint32_t current = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank steps up only when a key is strictly greater than the one before it. For
        // example, sorted keys a, b, b′ with b and b′ equivalent get ranks 0, 1, 1.
        if (i > 0 && less(distinct[order[i - 1]], distinct[order[i]])) ++current;
        rank[order[i]] = current;
    }
    return rank;
}

// Per-row sort keys (filtered order). Every key fits 32 bits.
std::vector<uint32_t> eventOrClassKeys(const RecordSelection &filtered, std::string (*label)(const AuditRecord &))
{
    const size_t n = filtered.size();
    // At most 65,536 event numbers: label each once.
    std::vector<int32_t> slotOfEvent(65536, -1);
    std::vector<std::string> labels;
    std::vector<uint32_t> slotOfRow(n);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t event = filtered[i].event;
        if (slotOfEvent[event] < 0) {
            slotOfEvent[event] = int32_t(labels.size());
            // Each distinct event is labelled once, from the first record that carries it.
            labels.push_back(label(filtered[i]));
        }
        slotOfRow[i] = uint32_t(slotOfEvent[event]);
    }
    const std::vector<uint32_t> rank = ranksOf(labels, [](const std::string &a, const std::string &b) { return a < b; });
    std::vector<uint32_t> keys(n);
    // Rows with the same event share a slot, so they get the same rank and stay tied.
    for (size_t i = 0; i < n; ++i) keys[i] = rank[slotOfRow[i]];
    return keys;
}

std::vector<uint32_t> eventKeys(const RecordSelection &filtered)
{
    return eventOrClassKeys(filtered, DisplayKeys::eventLabel);
}

std::vector<uint32_t> classKeys(const RecordSelection &filtered)
{
    return eventOrClassKeys(filtered, DisplayKeys::classLabel);
}

std::vector<uint32_t> userKeys(const RecordSelection &filtered)
{
    // The label depends on the audit and effective user only; no subject is a key of its own.
    constexpr uint64_t noSubject = ~uint64_t(0);
    const size_t n = filtered.size();
    std::vector<uint32_t> keys(n);
    std::unordered_map<uint64_t, uint32_t> slotOfPair;
    std::vector<QString> labels;
    for (size_t i = 0; i < n; ++i) {
        const AuditRecord &record = filtered[i];
        const std::optional<SubjectInfo> subject = record.subject();
        // The audit user fills the high 32 bits and the effective user the low 32. Every record
        // without a subject shares the single `noSubject` slot.
        const uint64_t pair = subject ? uint64_t(subject->auid) << 32 | subject->euid : noSubject;
        const auto [it, added] = slotOfPair.try_emplace(pair, uint32_t(labels.size()));
        if (added) labels.push_back(QString::fromStdString(DisplayKeys::userLabel(record)));
        keys[i] = it->second;
    }
    const std::vector<uint32_t> rank = ranksOf(labels,
                                               [](const QString &a, const QString &b) { return naturalLess(a, b); });
    // Each key is turned from a label slot into that label's natural-order rank.
    for (uint32_t &key : keys) key = rank[key];
    return keys;
}

std::vector<uint32_t> processKeys(const RecordSelection &filtered)
{
    // Records are ranked by the last path component of their process image. Records without an
    // image are ranked as empty text.
    return textRanks(filtered.size(), [&](size_t i) {
        const AuditRecord &record = filtered[i];
        return JoinedText(record.processImage ? lastPathComponent(*record.processImage) : std::string_view());
    });
}

std::vector<uint32_t> pidKeys(const RecordSelection &filtered)
{
    std::vector<uint32_t> keys(filtered.size());
    // The PID value itself is the key; what a record without a subject yields is decided by
    // `DisplayKeys::pidValue`.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = uint32_t(DisplayKeys::pidValue(filtered[i]));
    return keys;
}

std::vector<uint32_t> resultKeys(const RecordSelection &filtered)
{
    std::vector<uint32_t> keys(filtered.size());
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = uint32_t(DisplayKeys::resultRank(filtered[i]));
    return keys;
}

std::vector<uint32_t> detailsKeys(const RecordSelection &filtered)
{
    return textRanks(filtered.size(), [&](size_t i) { return detailText(filtered[i]); });
}

// Each row's rank under a key other than time.
std::vector<uint32_t> sortKeys(const RecordSelection &filtered, EventsSortKey key)
{
    switch (key) {
    case EventsSortKey::event: return eventKeys(filtered);
    case EventsSortKey::eventClass: return classKeys(filtered);
    case EventsSortKey::user: return userKeys(filtered);
    case EventsSortKey::process: return processKeys(filtered);
    case EventsSortKey::pid: return pidKeys(filtered);
    case EventsSortKey::result: return resultKeys(filtered);
    case EventsSortKey::details: return detailsKeys(filtered);
    case EventsSortKey::time: break;
    }
    // The time key, and any key not listed above, gets all-zero keys, so the sort leaves rows in
    // filtered order.
    return std::vector<uint32_t>(filtered.size());
}

struct TimeTexts {
    QLocale locale;
    std::array<QString, 12> months;
    QString am, pm;
    bool twelveHour = true;

    explicit TimeTexts(const QLocale &l) : locale(l)
    {
        // Index 0 holds January, matching `tm_mon`, which runs from 0 to 11.
        for (int m = 0; m < 12; ++m) months[size_t(m)] = locale.monthName(m + 1, QLocale::ShortFormat);
        am = locale.amText();
        pm = locale.pmText();
        twelveHour = Format::usesTwelveHourClock(locale);
    }
};

// Rebuilt only when the default locale changes.
const TimeTexts &timeTexts()
{
    static std::optional<TimeTexts> texts;
    const QLocale locale;
    // `QLocale()` is the current default locale. The cached texts are rebuilt only when it differs
    // from the locale they were built from.
    if (!texts || texts->locale != locale) texts.emplace(locale);
    return *texts;
}

// Appends the value in decimal, left-padded with zeros to `width`: for example, 7 with width 2
// gives "07", and 123 with width 1 gives "123". The count limit keeps writes inside the 12-byte
// buffer.
void appendDigits(QString &out, int value, int width)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 11);
    for (int i = count; i < width; ++i) out += u'0';
    while (count > 0) out += QLatin1Char(digits[--count]);
}

} // namespace

// What the cells of each column read of a record; a friend, so they reach the model's shared texts.
struct EventsCells {
    static QString time(const EventsTableModel &, const AuditRecord &r) { return eventsTimeText(r.time); }
    static QString event(const EventsTableModel &m, const AuditRecord &r) { return m.eventLabel(r); }
    static QString eventName(const EventsTableModel &, const AuditRecord &r)
    {
        return QString::fromStdString(AuditCatalog::shared().eventName(r.event));
    }
    static QString eventClass(const EventsTableModel &m, const AuditRecord &r) { return m.classLabel(r); }
    static QString user(const EventsTableModel &m, const AuditRecord &r) { return m.userLabel(r); }
    static QString process(const EventsTableModel &, const AuditRecord &r) { return RecordCells::process(r); }
    static QString processPath(const EventsTableModel &, const AuditRecord &r) { return RecordCells::processPath(r); }
    static QString pid(const EventsTableModel &, const AuditRecord &r)
    {
        return r.subject() ? QString::number(r.subject()->pid) : QString();
    }
    static QString result(const EventsTableModel &m, const AuditRecord &r) { return m.failureCaption(r.returnStatus); }
    static QString resultBadge(const EventsTableModel &, const AuditRecord &r)
    {
        return ResultBadgePainter::toolTip(r.returnStatus == 0);
    }
    // The badge paints no text: what it means, then the failure's caption.
    static QString resultSpoken(const EventsTableModel &m, const AuditRecord &r)
    {
        const QString badge = resultBadge(m, r);
        const QString caption = result(m, r);
        // A success gives only the badge text. A failure reads as the badge text, then ", " and
        // the failure's caption.
        return caption.isEmpty() ? badge : badge + QStringLiteral(", ") + caption;
    }
    static QString details(const EventsTableModel &, const AuditRecord &r) { return RecordCells::details(r); }
};

namespace {

using Key = EventsSortKey;

// The columns in display order: the one place a column is written. Two-letter class names at
// caption size in a monospaced face are too small to read at a glance: they take the details'
// size, their secondary colour keeps them quiet.
constexpr TableColumn<EventsTableModel, AuditRecord, EventsSortKey> columns[] = {
    {.title = "Time",
     .width = {150, 175},
     .text = EventsCells::time,
     .sortKey = Key::time,
     .widest = [] { return eventsTimeText(widestTableTime()); },
     .delegate = CellDelegate::equalDigits},
    {.title = "Event",
     .width = {95, 170},
     .text = EventsCells::event,
     .toolTip = EventsCells::eventName,
     .sortKey = Key::event},
    {.title = "Class",
     .width = {40, 60},
     .text = EventsCells::eventClass,
     .sortKey = Key::eventClass,
     .font = CellFont::monospacedCallout,
     .ink = CellInk::secondary},
    {.title = "User",
     .width = {60, 90},
     .text = EventsCells::user,
     .sortKey = Key::user,
     .widest = widestSampleUser,
     .delegate = CellDelegate::userLabel},
    {.title = "Process",
     .width = {60, 110},
     .text = EventsCells::process,
     .toolTip = EventsCells::processPath,
     .sortKey = Key::process},
    {.title = "PID",
     .width = {40, 55},
     .text = EventsCells::pid,
     .sortKey = Key::pid,
     .widest = widestPid,
     .delegate = CellDelegate::equalDigits},
    // Its widths are the screen's, for the failures' reasons.
    {.title = "Result",
     .width = {40, 90},
     .text = EventsCells::result,
     .toolTip = EventsCells::resultBadge,
     .accessible = EventsCells::resultSpoken,
     .sortKey = Key::result,
     .font = CellFont::caption,
     .ink = CellInk::secondary},
    // The details give way before the result's reason.
    {.title = "Details",
     .width = {120, 480},
     .text = EventsCells::details,
     .toolTip = EventsCells::details,
     .sortKey = Key::details,
     .font = CellFont::monospacedCallout,
     .delegate = CellDelegate::elideMiddle,
     .stretches = true,
     .givesWayFirst = true},
};
// Adding a column without updating `numColumns`, or the reverse, fails to compile.
static_assert(std::size(columns) == EventsTableModel::numColumns, "one entry per column");

} // namespace

QString eventsTimeText(double time)
{
    // Times outside the calendar range are shown as plain seconds.
    if (!UtcTime::inCalendar(time)) return QString::fromStdString(UtcTime::plainSeconds(time));
    const TimeTexts &texts = timeTexts();
    // Whole milliseconds first: 0.001 is not exact in binary, and truncating would show .000.
    const long long totalMillis = std::llround(time * 1000.0);
    long long wholeSeconds = totalMillis / 1000;
    // Division truncates toward zero, so negative times are floored by hand. For example, −0.25 s
    // gives −250 ms and whole seconds 0; the remainder −250 is negative, so whole seconds becomes
    // −1 and millis = −250 + 1000 = 750.
    if (totalMillis % 1000 < 0) --wholeSeconds;
    const time_t seconds = time_t(wholeSeconds);
    const int millis = int(totalMillis - wholeSeconds * 1000);
    struct tm local {};
    // The time is converted to broken-down local time in the system's time zone.
    localtime_r(&seconds, &local);

    QString out;
    out.reserve(32);
    out += texts.months[size_t(std::clamp(local.tm_mon, 0, 11))];
    out += u' ';
    appendDigits(out, local.tm_mday, 1);
    out += QLatin1String(", ");
    if (texts.twelveHour) {
        // On a 12-hour clock, hour 0 reads as 12 and hour 13 as 1. Unlike the 24-hour hour below,
        // it is not zero-padded.
        appendDigits(out, local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, 1);
    } else {
        appendDigits(out, local.tm_hour, 2);
    }
    out += u':';
    appendDigits(out, local.tm_min, 2);
    out += u':';
    appendDigits(out, local.tm_sec, 2);
    out += u'.';
    appendDigits(out, millis, 3);
    if (texts.twelveHour) {
        out += u' ';
        // Hours 0–11 take the AM text and 12–23 the PM text.
        out += local.tm_hour < 12 ? texts.am : texts.pm;
    }
    return out;
}

std::vector<uint32_t> sortedRows(const RecordSelection &filtered, EventsSortOrder order)
{
    const size_t n = filtered.size();
    std::vector<uint32_t> rows(n);
    if (order.key == EventsSortKey::time) {
        if (order.ascending) {
            // The filtered selection is already in time order, so an ascending sort reads it
            // forward and a descending sort reads it backward.
            for (size_t i = 0; i < n; ++i) rows[i] = uint32_t(filtered.position(i));
        } else {
            for (size_t i = 0; i < n; ++i) rows[i] = uint32_t(filtered.position(n - 1 - i));
        }
        return rows;
    }
    // Key above, filtered row below: a plain sort of these is the stable sort by key.
    const std::vector<uint32_t> keys = sortKeys(filtered, order.key);
    std::vector<uint64_t> packed(n);
    for (size_t i = 0; i < n; ++i) {
        // For a descending sort the key is inverted while the row index stays as it is. Larger
        // keys therefore come first, and tied rows still keep their filtered (time) order: keys 2
        // and 5 become ~2 > ~5, so the row with key 5 leads.
        const uint32_t key = order.ascending ? keys[i] : ~keys[i];
        packed[i] = uint64_t(key) << 32 | uint32_t(i);
    }
    std::sort(packed.begin(), packed.end());
    // The low 32 bits give back the filtered index, which is then mapped to its snapshot position.
    for (size_t i = 0; i < n; ++i) rows[i] = uint32_t(filtered.position(size_t(uint32_t(packed[i]))));
    return rows;
}

EventsTableModel::EventsTableModel(QObject *parent) : ColumnTableModel(columns, parent)
{
    // Both result icons are built once, here, and shared by every row.
    for (bool success : {true, false})
        (success ? m_successIcon : m_failureIcon) = symbolIcon(ResultBadgePainter::symbol(success),
                                                               Style::Tone::fixed(ResultBadgePainter::color(success)));
}

void EventsTableModel::setFiltered(RecordSelection filtered)
{
    derive(std::move(filtered));
}

void EventsTableModel::sortBy(EventsSortKey key, bool ascending)
{
    m_order = {key, ascending};
    // The current selection is sorted again under the new order.
    derive(m_filtered);
}

void EventsTableModel::derive(RecordSelection filtered)
{
    if (m_order.key == EventsSortKey::time) {
        // Sorting by time needs no background work. Cancelling drops any sort still pending, so
        // its older result cannot replace this one.
        m_sorting.cancel();
        show(std::move(filtered), nullptr, m_order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    // The work lambda copies the selection and the current order, so later calls do not change
    // what it sorts. The second lambda hands its result to `show`.
    m_sorting.run(
        this,
        [filtered, order = m_order](const PoolWork::Ticket &) {
            auto sorted = std::make_shared<Sorted>();
            sorted->positions = sortedRows(filtered, order);
            // A row's place in the result's time order, from its snapshot position.
            sorted->rowOfIndex.resize(sorted->positions.size());
            // When the selection holds every record, a filtered index equals its snapshot
            // position, so the inverse can be stored directly.
            if (filtered.isAll()) {
                for (size_t row = 0; row < sorted->positions.size(); ++row)
                    sorted->rowOfIndex[sorted->positions[row]] = uint32_t(row);
            } else {
                const std::vector<uint32_t> &positions = *filtered.positions();
                for (size_t row = 0; row < sorted->positions.size(); ++row) {
                    // The selection's positions are ascending, so a binary search finds the
                    // filtered index of each sorted position.
                    const auto index = std::lower_bound(positions.begin(), positions.end(), sorted->positions[row]);
                    sorted->rowOfIndex[size_t(index - positions.begin())] = uint32_t(row);
                }
            }
            return std::pair(filtered, std::shared_ptr<const Sorted>(std::move(sorted)));
        },
        [this](std::pair<RecordSelection, std::shared_ptr<const Sorted>> result) {
            // Once `m_sorted` is set, `position` and `rowOf` ignore the time order, so the value
            // passed here does not matter.
            show(std::move(result.first), std::move(result.second), Qt::AscendingOrder);
        });
}

void EventsTableModel::show(RecordSelection filtered, std::shared_ptr<const Sorted> sorted, Qt::SortOrder timeOrder)
{
    // A full reset is used because the row count and the row order may both change completely.
    beginResetModel();
    m_filtered = std::move(filtered);
    m_sorted = std::move(sorted);
    m_shownTimeOrder = timeOrder;
    endResetModel();
}

size_t EventsTableModel::position(int row) const
{
    if (m_sorted) return m_sorted->positions[size_t(row)];
    // With no sorted result, rows follow the time order. For example, with 10 rows shown in
    // descending order, row 0 maps to filtered index 9.
    const size_t index = m_shownTimeOrder == Qt::AscendingOrder ? size_t(row) : m_filtered.size() - 1 - size_t(row);
    return m_filtered.position(index);
}

int64_t EventsTableModel::idAt(int row) const
{
    // A row outside the table yields −1 instead of an id.
    return row >= 0 && size_t(row) < m_filtered.size() ? recordAt(row).id : -1;
}

int EventsTableModel::rowOf(int64_t id, double time) const
{
    // Snapshots are ordered by time, then id, and a filter result keeps that order.
    const std::vector<AuditRecord> &records = *m_filtered.records();
    // The search uses the snapshot's (time, id) order to find the record in logarithmic time.
    const auto it = std::lower_bound(records.begin(), records.end(), std::pair(time, id),
                                     [](const AuditRecord &r, const std::pair<double, int64_t> &key) {
                                         return r.time < key.first || (r.time == key.first && r.id < key.second);
                                     });
    // −1 means the id is not in the snapshot at that time.
    if (it == records.end() || it->id != id) return -1;
    const auto position = uint32_t(it - records.begin());
    size_t index = position;
    if (!m_filtered.isAll()) {
        const std::vector<uint32_t> &positions = *m_filtered.positions();
        const auto found = std::lower_bound(positions.begin(), positions.end(), position);
        // −1 means the record exists but the current filter excludes it.
        if (found == positions.end() || *found != position) return -1;
        index = size_t(found - positions.begin());
    }
    if (m_sorted) return int(m_sorted->rowOfIndex[index]);
    return int(m_shownTimeOrder == Qt::AscendingOrder ? index : m_filtered.size() - 1 - index);
}

int EventsTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so no index has children.
    return parent.isValid() ? 0 : int(m_filtered.size());
}

QString EventsTableModel::eventLabel(const AuditRecord &record) const
{
    // The cache is filled lazily inside a const method, one label per event number.
    auto it = m_eventLabels.find(record.event);
    if (it == m_eventLabels.end())
        it = m_eventLabels.insert(record.event, QString::fromStdString(DisplayKeys::eventLabel(record)));
    return *it;
}

QString EventsTableModel::classLabel(const AuditRecord &record) const
{
    auto it = m_classLabels.find(record.event);
    if (it == m_classLabels.end())
        it = m_classLabels.insert(record.event, QString::fromStdString(DisplayKeys::classLabel(record)));
    return *it;
}

QString EventsTableModel::userLabel(const AuditRecord &record) const
{
    const std::optional<SubjectInfo> subject = record.subject();
    // A record without a subject gets an empty label, and nothing is cached for it.
    if (!subject) return {};
    const uint64_t pair = uint64_t(subject->auid) << 32 | subject->euid;
    auto it = m_userLabels.find(pair);
    if (it == m_userLabels.end())
        it = m_userLabels.insert(pair, QString::fromStdString(DisplayKeys::userLabel(record)));
    return *it;
}

QString EventsTableModel::failureCaption(uint8_t status) const
{
    // Status 0 is success and has no caption.
    if (status == 0) return {};
    auto it = m_failureCaptions.find(status);
    if (it == m_failureCaptions.end()) {
        const auto &descriptions = bsmErrnoDescriptions();
        const auto text = descriptions.find(status);
        // A status with no known description is shown as its number.
        it = m_failureCaptions.insert(status, text != descriptions.end() ? QString::fromStdString(text->second)
                                                                         : QString::number(status));
    }
    return *it;
}

QVariant EventsTableModel::cellData(const AuditRecord &record, int column, int role) const
{
    switch (role) {
    case Qt::DecorationRole:
        // Only the result column carries an icon: a success icon for status 0 and a failure icon
        // for anything else.
        if (column == resultColumn) return record.returnStatus == 0 ? m_successIcon : m_failureIcon;
        return {};
    case ItemRoles::recordIDRole: return qlonglong(record.id);
    default: return {};
    }
}
