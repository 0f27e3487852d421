/*
 * Tests a RecordLedger that numbers sources and their records as they are appended, hands pending
 * records to a Rebuild and takes its output back, and remembers which sources were last published.
 * Changes show up in generation() and in sourcesSnapshot(), which stays the same object while
 * nothing changes. The usual order is append, handOut, Rebuild::run, then giveBack or published;
 * restorePublished undoes appends and drops made since the last publish.
 */
#include "Store/RecordLedger.h"

#include "Engine/Support/Parallel.h"
#include "support/RecordValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TestRecords::RecordValue;

TrailSource named(std::string name)
{
    // Only the name is set, so ids, counts and times come from the ledger.
    TrailSource source;
    source.name = std::move(name);
    return source;
}

// n records one second apart from `time`.
std::vector<AuditRecord> records(size_t n, double time)
{
    std::vector<AuditRecord> out;
    // Every record shares one event number and subject, so only time and id tell them apart.
    for (size_t i = 0; i < n; ++i) out.push_back(RecordValue(72, time + double(i)).subject(501, 501));
    return out;
}

std::vector<int64_t> ids(const std::vector<AuditRecord> &records)
{
    // Ids in stored order, to compare a rebuild's output with the expected sequence.
    std::vector<int64_t> out;
    for (const AuditRecord &record : records) out.push_back(record.id);
    return out;
}

TEST(RecordLedgerTest, IdsAreConsecutiveAndEveryChangeMovesTheGeneration)
{
    RecordLedger ledger;
    const uint64_t start = ledger.generation();
    // Source a gets id 1 and its three records take ids 1-3, leaving 4 as the next record id.
    EXPECT_EQ(ledger.append(named("a"), records(3, 100)), 1);
    EXPECT_EQ(ledger.nextRecordID(), 4);
    const SourcesSnapshot one = ledger.sourcesSnapshot();
    EXPECT_EQ(ledger.sourcesSnapshot(), one) << "made again without a change";
    // Source b gets id 2 and records 4-5, so 6 is next; two appends moved the generation at least
    // twice.
    EXPECT_EQ(ledger.append(named("b"), records(2, 200)), 2);
    EXPECT_EQ(ledger.nextRecordID(), 6);
    EXPECT_GT(ledger.generation(), start + 1);
    EXPECT_NE(ledger.sourcesSnapshot(), one);
    EXPECT_EQ(ledger.sourcesSnapshot()->size(), 2u);
    EXPECT_EQ(ledger.sources()[1].recordCount, 2);
    EXPECT_EQ(ledger.sources()[1].first, 200.0);

    const uint64_t before = ledger.generation();
    // drop returns the dropped source's name, and nullopt once that id is gone; b remains
    // unpublished.
    EXPECT_EQ(ledger.drop(1), "a");
    EXPECT_NE(ledger.generation(), before);
    EXPECT_EQ(ledger.drop(1), std::nullopt);
    EXPECT_EQ(ledger.unpublishedSources(), 1u);
    ledger.clear();
    EXPECT_TRUE(ledger.sources().empty());
    EXPECT_EQ(ledger.unpublishedSources(), 0u);
    // After a clear the next source is 3 and the next record 7, not 1.
    EXPECT_EQ(ledger.append(named("c"), records(1, 300)), 3) << "the counters survive a clear";
    EXPECT_EQ(ledger.nextRecordID(), 7);
}

TEST(RecordLedgerTest, EveryRecordIsHandedOutOnceAndComesBackAsItWent)
{
    RecordLedger ledger;
    ledger.append(named("a"), records(3, 100));
    ledger.append(named("b"), records(2, 200));
    // With no published snapshot, each source is handed as its own group with its first id; the
    // total here is 3 + 2 = 5.
    RecordLedger::Handout first = ledger.handOut(nullptr);
    ASSERT_EQ(first.input.handed.size(), 2u);
    EXPECT_EQ(first.input.handed[0].firstID, 1);
    EXPECT_EQ(first.input.handed[0].records.size(), 3u);
    EXPECT_EQ(first.input.handed[1].firstID, 4);
    EXPECT_EQ(first.input.handed[1].records.size(), 2u);
    EXPECT_EQ(first.records, 5u);

    // Held by the rebuild: a second one gets nothing of them.
    const RecordLedger::Handout second = ledger.handOut(nullptr);
    EXPECT_TRUE(second.input.handed.empty());
    EXPECT_TRUE(second.input.fromCarried.empty());

    // Stopped before it began: the records go back as they were handed.
    Rebuild::Output stopped;
    // Passing the input back as unmerged stands for a rebuild stopped before merging, so giveBack
    // restores both groups unchanged.
    stopped.unmerged = std::move(first.input);
    ledger.giveBack(first, std::move(stopped));
    const RecordLedger::Handout again = ledger.handOut(nullptr);
    ASSERT_EQ(again.input.handed.size(), 2u);
    EXPECT_EQ(again.input.handed[0].records.size(), 3u);
    EXPECT_EQ(again.input.handed[1].records.size(), 2u);
}

TEST(RecordLedgerTest, RecordsGivenBackOfARemovedSourceStayOut)
{
    Parallel::Pool pool(2);
    RecordLedger ledger;
    ledger.append(named("a"), records(3, 100)); // ids 1-3
    ledger.append(named("b"), records(2, 200)); // ids 4-5
    RecordLedger::Handout taken = ledger.handOut(nullptr);
    // A real merge on two threads, leaving one list of all five records.
    Rebuild::Output merged = Rebuild::run(std::move(taken.input), pool);
    ASSERT_EQ(merged.records.size(), 5u);
    // Superseded by the removal of a: the one list comes back with a's records in it.
    ledger.drop(1);
    // The merged list returns as carried records; the next handout keeps only source 2 from it, so
    // rebuilding leaves ids 4 and 5.
    ledger.giveBack(taken, std::move(merged));
    RecordLedger::Handout next = ledger.handOut(nullptr);
    EXPECT_EQ(next.input.fromCarried, (std::vector<int64_t>{2}));
    EXPECT_TRUE(next.input.handed.empty());
    const Rebuild::Output rebuilt = Rebuild::run(std::move(next.input), pool);
    EXPECT_EQ(ids(rebuilt.records), (std::vector<int64_t>{4, 5}));
}

TEST(RecordLedgerTest, AfterAFailedRebuildWhatIsPublishedIsRestored)
{
    Parallel::Pool pool(2);
    RecordLedger ledger;
    ledger.append(named("a"), records(3, 100));
    RecordLedger::Handout taken = ledger.handOut(nullptr);
    Rebuild::Output output = Rebuild::run(std::move(taken.input), pool);
    // Marks the handed sources as published, which clears the unpublished count.
    ledger.published(taken.sources);
    const RecordSnapshot published = std::make_shared<const std::vector<AuditRecord>>(std::move(output.records));
    EXPECT_EQ(ledger.unpublishedSources(), 0u);

    ledger.append(named("b"), records(2, 200));
    ledger.drop(1);
    // Source a is dropped, so nothing is taken from the published snapshot and only b is handed.
    const RecordLedger::Handout failing = ledger.handOut(published);
    EXPECT_TRUE(failing.input.fromPublished.empty());
    ASSERT_EQ(failing.input.handed.size(), 1u);

    const uint64_t before = ledger.generation();
    // Brings back a and discards b; the next handout then reuses the whole published snapshot for
    // source 1, and b's id 2 is not given again.
    ledger.restorePublished();
    EXPECT_NE(ledger.generation(), before);
    ASSERT_EQ(ledger.sources().size(), 1u);
    EXPECT_EQ(ledger.sources()[0].name, "a");
    EXPECT_EQ(ledger.unpublishedSources(), 0u);
    const RecordLedger::Handout after = ledger.handOut(published);
    EXPECT_EQ(after.input.fromPublished, (std::vector<int64_t>{1}));
    EXPECT_TRUE(after.input.publishedWhole);
    EXPECT_TRUE(after.input.handed.empty());
    EXPECT_EQ(ledger.nextSourceID(), 3) << "ids are never given twice";
}

// Sources whose records were taken off show (their trail was lost) are gone from what an undo
// brings back; the ledger says which sources the analysis on show still holds records of.
TEST(RecordLedgerTest, SourcesTakenOffShowStayOutAfterAFailedRebuild)
{
    Parallel::Pool pool(2);
    RecordLedger ledger;
    ledger.append(named("a"), records(3, 100));
    ledger.append(named("b"), records(2, 200));
    ledger.append(named("empty"), {});
    RecordLedger::Handout taken = ledger.handOut(nullptr);
    Rebuild::Output output = Rebuild::run(std::move(taken.input), pool);
    ledger.published(taken.sources);

    // Duplicates and the unknown id 9 are dropped and the result is ascending; source 3 is left
    // out because it has no records.
    EXPECT_EQ(ledger.onShow({3, 1, 9, 1}), (std::vector<int64_t>{1})) << "with records, on show, once, ascending";
    // False while source 2, which also has records on show, is missing from the list.
    EXPECT_FALSE(ledger.onShowOnly({1}));
    EXPECT_TRUE(ledger.onShowOnly({1, 2})) << "the other source has no records";

    // Taking source 1 off show means restorePublished after dropping it brings back only b and
    // empty.
    ledger.withdrawn({1});
    EXPECT_TRUE(ledger.onShow({1}).empty());
    EXPECT_TRUE(ledger.onShowOnly({2}));
    ledger.drop(1);
    ledger.restorePublished();
    std::vector<std::string> names;
    for (const TrailSource &source : ledger.sources()) names.push_back(source.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "empty"}));
}

} // namespace
