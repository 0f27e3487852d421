#include "Views/Components/PoolWork.h"

#include "support/CapturedWarnings.h"
#include "support/QtTestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A request that fails, in its work or where the view takes its result, ends as one that was
// superseded would: the view keeps what it showed and stops saying it is busy. The failure is not
// lost: it is logged under the views' category.
TEST(PoolWork, AFailedRequestEndsItsPendingStateAndIsLogged)
{
    struct Case {
        const char *name;
        bool workThrows; // else the view's done throws
        const char *says;
    };
    const Case cases[] = {
        {"work throws", true, "the rows could not be sorted"},
        {"done throws", false, "the model would not take the rows"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedWarnings logged("quillmarsh.views");
        QObject owner;
        int pendingChanges = 0;
        PoolWork::Latest latest([&] { ++pendingChanges; });
        bool took = false;
        latest.run(
            &owner,
            [&c](const PoolWork::Ticket &) {
                if (c.workThrows) throw std::runtime_error(c.says);
                return 1;
            },
            [&](int) {
                took = true;
                throw std::runtime_error(c.says);
            });
        EXPECT_TRUE(latest.pending());
        ASSERT_TRUE(waitUntil([&] { return !latest.pending(); }));
        EXPECT_EQ(pendingChanges, 2);
        EXPECT_EQ(took, !c.workThrows);
        EXPECT_TRUE(logged.joined().contains(c.says)) << logged.joined().toStdString();
    }
}

} // namespace
