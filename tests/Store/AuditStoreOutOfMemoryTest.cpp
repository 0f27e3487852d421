// The store when an allocation fails for real, through the test allocator that this executable
// alone replaces operator new with.

#include "Store/AuditStore.h"

#include "support/FailingAllocator.h"
#include "support/QtTestSupport.h"
#include "support/TrailBuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A filter pass that runs out of memory while it selects reports back: the store leaves the
// filtering state with the selection it had on show, and the next filter change lands.
TEST(AuditStoreOutOfMemory, AFilterPassThatFailsEndsTheFiltering)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.bsm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Records a second apart, so that a filter on their times keeps all or half of them.
    const TestBSM::Bytes bytes = TestBSM::openReadRecords(40000, 1700000000);
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    file.close();

    AuditStore store;
    store.setFilterDelay(std::chrono::milliseconds(0));
    const QFuture<void> load = store.open({QUrl::fromLocalFile(file.fileName())}, TrailSource::Kind::file);
    ASSERT_TRUE(waitUntil([&] { return load.isFinished() && !store.isFiltering(); }, 60000));
    ASSERT_EQ(store.filtered().size(), 40000u);
    const RecordSelection before = store.filtered();

    // Every record passes: the positions the pass keeps take 160 KB.
    EventFilter all;
    all.start = 1600000000;
    FailingAllocator::failures = 0;
    FailingAllocator::failNextOfAtLeast(64 << 10);
    store.setFilter(all);
    EXPECT_TRUE(waitUntil([&] { return !store.isFiltering(); }, guardLimitMs)) << "the failed pass never reported back";
    FailingAllocator::disarm();
    EXPECT_EQ(FailingAllocator::failures, 1);
    EXPECT_EQ(store.filtered().records(), before.records());
    EXPECT_EQ(store.filtered().size(), before.size());

    EventFilter half;
    half.start = 1700020000;
    store.setFilter(half);
    ASSERT_TRUE(waitUntil([&] { return !store.isFiltering(); }, guardLimitMs));
    EXPECT_EQ(store.filtered().size(), 20000u);
}

} // namespace
