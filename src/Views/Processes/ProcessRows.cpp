/*
 * Derives the rows the process views show, from shared snapshots, on the pool. A ProcessFilter
 * decides which processes match. outline() turns a ProcessTree into a breadth-first array of rows
 * in which each row's children sit together, keeping every ancestor of a match. processList()
 * filters the flat list and sorts it by the chosen key. Both results hold the source snapshot and
 * a table of (id, row) pairs sorted by id, searched with lower_bound by rowOf. ancestry() follows
 * ppid links back through the process list.
 */
#include "Views/Processes/ProcessRows.h"

#include "Engine/Record/PathComponents.h"
#include "Views/Records/TextRanks.h"

#include <algorithm>
#include <charconv>

namespace ProcessRows {

// m_needle is built from m_search, so m_search has to be declared before it in the class for the
// initialisation to see its value.
ProcessFilter::ProcessFilter(const QString &search, bool rootOnly)
    : m_search(search.toStdString()), m_rootOnly(rootOnly), m_needle(m_search)
{}

// The tests run cheapest first and stop at the first hit; an empty search keeps every process that
// passes the root test. The pid only matches exactly: a search for "42" matches pid 42 by this
// test, not pid 420.
bool ProcessFilter::include(const ProcessNode &process) const
{
    if (m_rootOnly && process.euid != 0) return false;
    if (m_search.empty()) return true;
    if (m_needle.foundIn(process.image)) return true;
    // Searched where the arguments lie, a window at a time, however many there are.
    if (process.commandLineText().contains(m_needle)) return true;
    char digits[16];
    // If the pid's digits do not fit the buffer, to_chars reports an error and the pid test is
    // skipped.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, process.pid);
    if (error == std::errc() && std::string_view(digits, size_t(end - digits)) == m_search) return true;
    const auto signingID = process.signingID();
    return signingID && m_needle.foundIn(*signingID);
}

bool include(const ProcessNode &process, const ProcessFilter &filter)
{
    return filter.include(process);
}

// m_rowByID is sorted by id, so this is a binary search; an id with no row gives nullopt.
std::optional<int32_t> ProcessOutline::rowOf(int64_t id) const
{
    const auto found = std::lower_bound(m_rowByID.begin(), m_rowByID.end(), id,
                                        [](const std::pair<int64_t, int32_t> &entry, int64_t key) {
                                            return entry.first < key;
                                        });
    if (found == m_rowByID.end() || found->first != id) return std::nullopt;
    return found->second;
}

OutlineSnapshot outline(ProcessTreeSnapshot tree, const ProcessFilter &filter)
{
    auto result = std::make_shared<ProcessOutline>();
    // A null tree becomes an empty one, so result->tree is always set and the loops below simply
    // produce no rows.
    if (!tree) tree = std::make_shared<const ProcessTree>();
    result->tree = tree;

    // The tree's nodes top down, each level after the one above.
    std::vector<uint32_t> order(tree->roots.begin(), tree->roots.end());
    // Indexed rather than iterated because the vector grows while it is walked and insert may
    // reallocate; each node's children are appended behind every node already queued, giving
    // breadth-first order.
    for (size_t at = 0; at < order.size(); ++at) {
        const auto children = tree->children(tree->node(order[at]));
        order.insert(order.end(), children.begin(), children.end());
    }
    // Kept: included, or above a node that is; found bottom up. The filter's tests run side by side.
    std::vector<uint8_t> kept(tree->size(), 0);
    if (filter.isActive()) {
        Parallel::Pool &pool = Parallel::Pool::shared();
        // One part per 4096 nodes, at least one and at most four per pool thread. Example: 100000
        // nodes on 8 threads gives 24 parts.
        const size_t parts = std::clamp<size_t>(order.size() / 4096, 1, size_t(pool.threads()) * 4);
        pool.forEach(parts, [&](size_t part) {
            ProcessFilter own = filter;
            // The bounds order.size()*part/parts cover every position exactly once; kept holds
            // bytes rather than bools, so parts writing different entries do not share storage.
            for (size_t at = order.size() * part / parts; at < order.size() * (part + 1) / parts; ++at)
                kept[order[at]] = own.include(tree->node(order[at]));
        });
        // Walked in reverse breadth-first order, children come before their parents, so marking
        // each kept node's parent carries a match up through all its ancestors in one pass.
        for (size_t at = order.size(); at-- > 0;)
            if (kept[order[at]])
                if (const uint32_t parent = tree->node(order[at]).parent; parent != ProcessNode::none) kept[parent] = 1;
    } else {
        for (const uint32_t node : order) kept[node] = 1;
    }

    std::vector<ProcessOutline::Row> &rows = result->rows;
    // Roots first, in the tree's order; the third field is a row's place among its siblings.
    for (const uint32_t root : tree->roots)
        if (kept[root]) rows.push_back({root, -1, int32_t(rows.size()), 0, 0});
    result->rootCount = int32_t(rows.size());
    // rows grows inside this loop; a row's kept children are appended all at once, so they sit
    // consecutively from firstChild. Example: kept roots A and B are rows 0 and 1; A's kept
    // children C and D become rows 2 and 3, with A's firstChild 2 and childCount 2.
    for (size_t at = 0; at < rows.size(); ++at) {
        rows[at].firstChild = int32_t(rows.size());
        for (const uint32_t child : tree->children(tree->node(rows[at].node)))
            if (kept[child]) rows.push_back({child, int32_t(at), int32_t(rows.size()) - rows[at].firstChild, 0, 0});
        rows[at].childCount = int32_t(rows.size()) - rows[at].firstChild;
    }
    result->m_rowByID.reserve(rows.size());
    for (size_t at = 0; at < rows.size(); ++at) result->m_rowByID.emplace_back(result->node(rows[at]).id, int32_t(at));
    // Stable, so among equal ids the earliest row stays first and rowOf returns it.
    std::stable_sort(result->m_rowByID.begin(), result->m_rowByID.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    return result;
}

// Positions in store order that pass the filter; the sorts are stable, so ties keep store order,
// in descending order as well.
std::vector<uint32_t> listRows(const std::vector<ProcessNode> &processes, const ProcessFilter &filter, SortOrder order)
{
    std::vector<uint32_t> rows;
    rows.reserve(processes.size());
    for (size_t i = 0; i < processes.size(); ++i)
        if (filter.include(processes[i])) rows.push_back(uint32_t(i));

    const auto sortBy = [&](auto key) {
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
            return order.ascending ? key(processes[a]) < key(processes[b]) : key(processes[b]) < key(processes[a]);
        });
    };
    // Texts by rank, made once a row where they lie: a command line of a megabyte is read for
    // its first bytes, and whole only against one that shares them.
    const auto byText = [&](JoinedText (*text)(const ProcessNode &)) {
        sortByText(rows, order.ascending, [&](uint32_t position) { return text(processes[position]); });
    };
    switch (order.key) {
    case SortKey::start:
        // The store's order is exec order, which is start order: ascending needs no sort.
        sortBy([](const ProcessNode &p) { return p.start; });
        break;
    case SortKey::pid: sortBy([](const ProcessNode &p) { return p.pid; }); break;
    case SortKey::user: sortBy([](const ProcessNode &p) { return p.euid; }); break;
    case SortKey::image: byText([](const ProcessNode &p) { return JoinedText(p.image); }); break;
    case SortKey::eventCount: sortBy([](const ProcessNode &p) { return p.eventCount; }); break;
    case SortKey::commandLine: byText([](const ProcessNode &p) { return p.commandLineText(); }); break;
    }
    return rows;
}

int ProcessList::rowOf(int64_t id) const
{
    const auto found = std::lower_bound(rowByID.begin(), rowByID.end(), id,
                                        [](const std::pair<int64_t, int32_t> &entry, int64_t key) {
                                            return entry.first < key;
                                        });
    // -1 for an id with no row in the list.
    return found != rowByID.end() && found->first == id ? found->second : -1;
}

ProcessListSnapshot processList(ProcessesSnapshot processes, const ProcessFilter &filter, SortOrder order)
{
    auto list = std::make_shared<ProcessList>();
    // A null snapshot becomes an empty vector, so list->processes is never null.
    list->processes = processes ? std::move(processes) : std::make_shared<const std::vector<ProcessNode>>();
    list->rows = listRows(*list->processes, filter, order);
    list->rowByID.reserve(list->rows.size());
    for (size_t row = 0; row < list->rows.size(); ++row)
        list->rowByID.emplace_back(list->process(int(row)).id, int32_t(row));
    // Sorting the pairs whole puts equal ids in row order, so rowOf finds the lowest row.
    std::sort(list->rowByID.begin(), list->rowByID.end());
    return list;
}

// Walks up at most ancestryStepLimit parents and returns copies, the oldest ancestor first and the
// process itself last. A parent is a successful exec of the ppid started no later than the child
// and not the child itself.
std::vector<ProcessNode> ancestry(const ProcessNode &process, const std::vector<ProcessNode> &processes)
{
    std::vector<const ProcessNode *> chain{&process};
    const ProcessNode *current = &process;
    for (int step = 0; step < ancestryStepLimit && current->ppid; ++step) {
        const ProcessNode *parent = nullptr;
        // Scanned from the end, so among several matching execs of the same pid the latest one
        // wins.
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            if (it->pid == *current->ppid && it->start <= current->start && it->succeeded && it->id != current->id) {
                parent = &*it;
                break;
            }
        }
        if (!parent) break;
        chain.push_back(parent);
        current = parent;
    }
    std::vector<ProcessNode> lineage;
    lineage.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) lineage.push_back(**it);
    return lineage;
}

QString fileName(const ProcessNode &process)
{
    const std::string_view name = lastPathComponent(process.image);
    return QString::fromUtf8(name);
}

std::string execRecordLabel(const ProcessNode &process)
{
    return "exec of " + std::string(lastPathComponent(process.image));
}

} // namespace ProcessRows
