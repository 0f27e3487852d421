/*
 * Tracks where each source's records are: kept by the ledger after append, lent to a rebuild by
 * handOut, carried back unpublished by giveBack, or published. It also keeps what the published
 * analysis describes, so restorePublished can undo a failed rebuild. Every change of the source
 * list goes through changed(), which bumps the generation and drops the cached snapshot. Record
 * lists that are let go are passed to Background::releaseLater rather than freed here.
 */
#include "Store/RecordLedger.h"

#include "Platform/Background.h"

#include <algorithm>

const SourcesSnapshot &RecordLedger::sourcesSnapshot() const
{
    // Built lazily and reset by changed(), so calls between two changes return the same shared
    // list.
    if (!m_sourcesSnapshot) m_sourcesSnapshot = std::make_shared<const std::vector<TrailSource>>(m_sources);
    return m_sourcesSnapshot;
}

size_t RecordLedger::unpublishedSources() const
{
    // Counts entries held by the ledger, by a rebuild or as carried.
    return size_t(std::count_if(m_bySource.begin(), m_bySource.end(),
                                [](const auto &entry) { return entry.second.held != Held::published; }));
}

void RecordLedger::changed()
{
    ++m_generation;
    m_sourcesSnapshot.reset();
}

int64_t RecordLedger::append(TrailSource source, std::vector<AuditRecord> records)
{
    // The counters are never reset, not even by clear, so ids are never reused: if the first
    // source has 3 records it takes id 1 and record ids 1 to 3, and the next source's records
    // start at 4.
    source.id = m_nextSourceID++;
    const int64_t first = m_nextRecordID;
    m_nextRecordID += int64_t(records.size());
    source.recordCount = int64_t(records.size());
    // First and last are the front and back of the list as given, in the source's order.
    source.first = records.empty() ? std::nullopt : std::optional<double>(records.front().time);
    source.last = records.empty() ? std::nullopt : std::optional<double>(records.back().time);
    const size_t count = records.size();
    // The records are not numbered here; the rebuild's numbering gives record i the id firstID +
    // i.
    m_bySource[source.id] = {Held::byLedger, std::move(records), first, count};
    m_sources.push_back(std::move(source));
    changed();
    return m_sources.back().id;
}

std::optional<std::string> RecordLedger::drop(int64_t sourceID)
{
    std::optional<std::string> name;
    // An unknown id still counts as a change and returns nullopt.
    if (const auto it = std::ranges::find(m_sources, sourceID, &TrailSource::id); it != m_sources.end()) {
        name = it->name;
        m_sources.erase(it);
    }
    if (auto entry = m_bySource.find(sourceID); entry != m_bySource.end()) {
        // Only entries held by the ledger still have records here; other holdings keep an empty
        // list.
        Background::releaseLater(std::move(entry->second.records));
        m_bySource.erase(entry);
    }
    changed();
    return name;
}

void RecordLedger::clear()
{
    m_sources.clear();
    m_publishedSources.clear();
    m_publishedEntries.clear();
    std::vector<std::vector<AuditRecord>> lists;
    for (auto &[id, entry] : m_bySource) lists.push_back(std::move(entry.records));
    lists.push_back(std::exchange(m_carried, {}));
    Background::releaseLater(std::move(lists));
    m_bySource.clear();
    m_carriedSources.clear();
    changed();
}

RecordLedger::Handout RecordLedger::handOut(const RecordSnapshot &published)
{
    Handout out;
    // Stamped so the store can see whether the sources changed while the rebuild ran.
    out.generation = m_generation;
    out.carriedBefore = m_carriedSources;
    Rebuild::Input &input = out.input;
    size_t fromPublished = 0;
    // The map iterates in ascending id, which keeps `sources`, `fromPublished` and `fromCarried`
    // ascending as the rebuild requires.
    for (auto &[id, entry] : m_bySource) {
        out.sources.push_back(id);
        out.records += entry.count;
        switch (entry.held) {
        case Held::byLedger:
            input.handed.push_back({id, entry.firstID, std::exchange(entry.records, {})});
            entry.held = Held::byRebuild;
            break;
        case Held::carried:
            input.fromCarried.push_back(id);
            entry.held = Held::byRebuild;
            break;
        case Held::published:
            // Still published: the rebuild only copies them.
            input.fromPublished.push_back(id);
            fromPublished += entry.count;
            break;
        case Held::byRebuild: break;
        }
    }
    if (!input.fromPublished.empty()) {
        input.published = published;
        // Whole when the counts add up to the snapshot, so no per-record source test is needed:
        // entries of 600 and 400 records over a 1000-record snapshot.
        input.publishedWhole = fromPublished == published->size();
    }
    // Differs when a carried source was dropped since, and then the rebuild filters the carried
    // list by source.
    input.carriedWhole = input.fromCarried == m_carriedSources;
    input.carried = std::exchange(m_carried, {});
    m_carriedSources.clear();
    return out;
}

void RecordLedger::published(const std::vector<int64_t> &sources)
{
    for (const int64_t id : sources) m_bySource.at(id).held = Held::published;
    // These copies are what restorePublished brings back.
    m_publishedSources = m_sources;
    m_publishedEntries.clear();
    for (const auto &[id, entry] : m_bySource) m_publishedEntries[id] = {entry.firstID, entry.count};
}

void RecordLedger::giveBack(const Handout &taken, Rebuild::Output output)
{
    // Stopped before merging: each handed list returns to its entry, carried entries become
    // carried again, and the carried list keeps its earlier source list.
    if (output.unmerged) {
        Rebuild::Input &input = *output.unmerged;
        for (Rebuild::Handed &handed : input.handed) {
            const auto entry = m_bySource.find(handed.source);
            // A source dropped meanwhile: its list stays in the output and is let go with it.
            if (entry == m_bySource.end()) continue;
            entry->second.records = std::move(handed.records);
            entry->second.held = Held::byLedger;
        }
        for (const int64_t id : input.fromCarried)
            if (const auto entry = m_bySource.find(id); entry != m_bySource.end()) entry->second.held = Held::carried;
        m_carried = std::move(input.carried);
        m_carriedSources = taken.carriedBefore;
        Background::releaseLater(std::move(output));
        return;
    }
    bool holdsSources = false;
    for (const int64_t id : taken.sources) {
        const auto entry = m_bySource.find(id);
        if (entry == m_bySource.end()) continue;
        // The records it gave back are the ones to take next, even of sources also published.
        entry->second.held = Held::carried;
        holdsSources = true;
    }
    // When every taken source is gone, the merged list is let go with the output.
    if (holdsSources) {
        // Those of sources removed meanwhile too: the rebuild that takes them leaves them out.
        m_carried = std::move(output.records);
        m_carriedSources = taken.sources;
    }
    Background::releaseLater(std::move(output));
}

void RecordLedger::restorePublished()
{
    m_sources = m_publishedSources;
    std::vector<std::vector<AuditRecord>> lists;
    for (auto &[id, entry] : m_bySource) lists.push_back(std::move(entry.records));
    m_bySource.clear();
    for (const auto &[id, entry] : m_publishedEntries)
        m_bySource[id] = {Held::published, {}, entry.first, entry.second};
    lists.push_back(std::exchange(m_carried, {}));
    m_carriedSources.clear();
    Background::releaseLater(std::move(lists));
    changed();
}

std::vector<int64_t> RecordLedger::onShow(const std::vector<int64_t> &sources) const
{
    std::vector<int64_t> shown;
    // Sources with no records are left out, having nothing on show.
    for (const int64_t id : sources)
        if (const auto entry = m_publishedEntries.find(id);
            entry != m_publishedEntries.end() && entry->second.second > 0)
            shown.push_back(id);
    // Sorted and made unique so that duplicate ids yield one ascending list.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

bool RecordLedger::onShowOnly(const std::vector<int64_t> &sources) const
{
    return std::all_of(m_publishedEntries.begin(), m_publishedEntries.end(), [&](const auto &entry) {
        // Sources with no records are ignored; with nothing published the answer is true.
        return entry.second.second == 0 || std::find(sources.begin(), sources.end(), entry.first) != sources.end();
    });
}

void RecordLedger::withdrawn(const std::vector<int64_t> &sources)
{
    // Only the undo state changes; the entries in `m_bySource` stay as they are.
    for (const int64_t id : sources) {
        m_publishedEntries.erase(id);
        std::erase_if(m_publishedSources, [id](const TrailSource &source) { return source.id == id; });
    }
}
