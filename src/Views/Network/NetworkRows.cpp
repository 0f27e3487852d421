/*
 * Narrows audit records to those with sockets, orders the kept record indices by a chosen column,
 * and counts their top destinations and processes. network picks record indices, sortedOrder
 * returns a permutation of positions in that list, and sortRows or table applies it. table also
 * builds an id-to-row index, sorted so rowOf can binary-search it. The stop callback lets a long
 * run end early, and table then returns with no rows.
 */
#include "Views/Network/NetworkRows.h"

#include "Engine/Analysis/DisplayKeys.h"
#include "Engine/Record/PathComponents.h"
#include "Engine/Record/JoinedText.h"
#include "Views/Kit/NaturalCompare.h"
#include "Views/Records/TextRanks.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace NetworkRows {

bool isLocalSocket(std::string_view socket)
{
    return socket.starts_with("/") || socket.starts_with("127.") || socket.starts_with("[::1]");
}

bool hasNonLocalSocket(const AuditRecord &record)
{
    return std::any_of(record.sockets().begin(), record.sockets().end(),
                       [](const std::string_view socket) { return !isLocalSocket(socket); });
}

bool include(const AuditRecord &record, bool hideLocal, const RecordQuery &search)
{
    // A record with no sockets is never shown, whatever hideLocal says.
    if (record.sockets().empty()) return false;
    if (hideLocal && !hasNonLocalSocket(record)) return false;
    // An empty search keeps every record that passed the socket tests.
    return search.text().empty() || record.matches(search);
}

std::vector<uint32_t> network(const std::vector<AuditRecord> &records, bool hideLocal, std::string_view search,
                              const std::function<bool()> &stop)
{
    constexpr size_t stopCheck = 65536;
    const RecordQuery query(search);
    std::vector<uint32_t> rows;
    for (size_t i = 0; i < records.size(); ++i) {
        // stop is polled only once per 65536 records, at i = 65535, 131071 and so on; when it
        // returns true, the rows found so far are returned.
        if (i % stopCheck == stopCheck - 1 && stop && stop()) break;
        if (include(records[i], hideLocal, query)) rows.push_back(uint32_t(i));
    }
    return rows;
}

namespace {

// The stable order of the rows by a key computed once per row.
template <typename Key, typename Less>
std::vector<uint32_t> orderByKey(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows,
                                 bool ascending, const std::function<Key(const AuditRecord &)> &make, Less less)
{
    // Each key is built once per row, not once per comparison, because labels and strings cost
    // more to make than to compare.
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (uint32_t row : rows) keys.push_back(make(records[row]));
    // The result holds positions in rows, not record indices.
    std::vector<uint32_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    // Descending swaps the arguments instead of reversing the result, so rows with equal keys keep
    // their incoming order either way.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return ascending ? less(keys[a], keys[b]) : less(keys[b], keys[a]);
    });
    return order;
}

// The same for a text key: ranked in place, a long text costing its first bytes.
std::vector<uint32_t> orderByText(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows,
                                  bool ascending, JoinedText (*text)(const AuditRecord &))
{
    // The callback receives a position in rows and maps it to its record.
    return textOrder(rows.size(), ascending, [&](size_t i) { return text(records[rows[i]]); });
}

JoinedText processNameText(const AuditRecord &record)
{
    // Without a process image the text is empty, so those rows sort together.
    return JoinedText(record.processImage ? lastPathComponent(*record.processImage) : std::string_view());
}

} // namespace

std::vector<uint32_t> sortedOrder(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows,
                                  SortOrder order)
{
    const auto natural = [](const QString &a, const QString &b) { return naturalLess(a, b); };
    const auto numeric = [](int64_t a, int64_t b) { return a < b; };
    switch (order.key) {
    case SortKey::time:
        return orderByKey<double>(
            records, rows, order.ascending, [](const AuditRecord &r) { return r.time; },
            [](double a, double b) { return a < b; });
    case SortKey::event:
        return orderByKey<QString>(
            records, rows, order.ascending,
            [](const AuditRecord &r) { return QString::fromStdString(DisplayKeys::eventLabel(r)); }, natural);
    case SortKey::user:
        return orderByKey<QString>(
            records, rows, order.ascending,
            [](const AuditRecord &r) { return QString::fromStdString(DisplayKeys::userLabel(r)); }, natural);
    case SortKey::process: return orderByText(records, rows, order.ascending, processNameText);
    case SortKey::address: return orderByText(records, rows, order.ascending, detailText);
    case SortKey::pid:
        return orderByKey<int64_t>(
            records, rows, order.ascending, [](const AuditRecord &r) { return DisplayKeys::pidValue(r); }, numeric);
    case SortKey::result:
        return orderByKey<int64_t>(
            records, rows, order.ascending, [](const AuditRecord &r) { return DisplayKeys::resultRank(r); }, numeric);
    }
    // Reached only for a key value outside the listed cases; the empty permutation then leaves no
    // rows.
    return {};
}

void sortRows(const std::vector<AuditRecord> &records, std::vector<uint32_t> &rows, SortOrder order)
{
    // The permutation indexes rows: rows {7, 3, 9} with permutation {1, 2, 0} become {3, 9, 7}.
    const std::vector<uint32_t> permutation = sortedOrder(records, rows, order);
    std::vector<uint32_t> sorted;
    sorted.reserve(rows.size());
    for (const uint32_t i : permutation) sorted.push_back(rows[i]);
    rows = std::move(sorted);
}

std::vector<CountItem> top(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows,
                           const std::function<std::string(const AuditRecord &)> &key)
{
    std::vector<CountItem> items;
    std::unordered_map<std::string, size_t> slot;
    for (uint32_t row : rows) {
        std::string value = key(records[row]);
        // The slot is fixed at first appearance, so items stay in first-seen order, and the stable
        // sort by descending count breaks ties by that order before the list is cut to topLimit.
        const auto [it, added] = slot.try_emplace(value, items.size());
        if (added) items.push_back({value, value, 0});
        ++items[it->second].count;
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const CountItem &a, const CountItem &b) { return a.count > b.count; });
    if (items.size() > topLimit) items.resize(topLimit);
    return items;
}

std::vector<CountItem> destinations(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows)
{
    return top(records, rows, [](const AuditRecord &r) {
        // Only the first socket of each record counts; a record without sockets would be counted
        // under an empty key.
        return r.sockets().empty() ? std::string() : std::string(r.sockets().front());
    });
}

std::vector<CountItem> processes(const std::vector<AuditRecord> &records, const std::vector<uint32_t> &rows)
{
    std::vector<CountItem> items = top(records, rows, [](const AuditRecord &r) {
        // Counting by full path keeps two programs with the same name in different folders apart;
        // only the label is shortened to the last component.
        return r.processImage ? *r.processImage : std::string("unknown");
    });
    for (CountItem &item : items) item.label = std::string(lastPathComponent(item.key));
    return items;
}

int Table::rowOf(int64_t id) const
{
    // Needs rowByID sorted by id, as table leaves it; an absent id gives -1.
    const auto found = std::lower_bound(rowByID.begin(), rowByID.end(), id,
                                        [](const std::pair<int64_t, uint32_t> &entry, int64_t key) {
                                            return entry.first < key;
                                        });
    return found != rowByID.end() && found->first == id ? int(found->second) : -1;
}

Table table(RecordSnapshot records, bool hideLocal, std::string_view search, SortOrder order,
            const std::function<bool()> &stop)
{
    Table t;
    // Only a non-null snapshot replaces the table's own records.
    if (records) t.records = std::move(records);
    const std::vector<uint32_t> kept = network(*t.records, hideLocal, search, stop);
    // Checked again so an interrupted filter does not go on to sort and count a partial list.
    if (stop && stop()) return t;
    const std::vector<uint32_t> permutation = sortedOrder(*t.records, kept, order);
    t.rows.resize(permutation.size());
    t.rowByID.resize(permutation.size());
    for (size_t row = 0; row < permutation.size(); ++row) {
        t.rows[row] = kept[permutation[row]];
        // Each entry pairs a record id with its display row; the sort below orders the pairs by id
        // for rowOf.
        t.rowByID[row] = {(*t.records)[t.rows[row]].id, uint32_t(row)};
    }
    std::sort(t.rowByID.begin(), t.rowByID.end());
    // Counts do not depend on order, so the unsorted kept list serves as well as rows.
    t.destinations = destinations(*t.records, kept);
    t.processes = processes(*t.records, kept);
    return t;
}

} // namespace NetworkRows
