// Every screen's tables paint each column as what it shows needs: times, ids and counts in digits of
// one width, so that figures line up down a column; severities and results as badges; users as
// "audit → effective", the audit user cut first; long texts cut in the middle, paths at their start.
#include "Views/Records/BadgeDelegate.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/TableColumns.h"
#include "Views/Records/UserLabel.h"
#include "Views/ContentView.h"
#include "support/ShellFixture.h"
#include "support/ShellWindow.h"

#include <QTableView>

#include <gtest/gtest.h>

namespace {

// The ways a column can be painted. Each one stands for a delegate class that `paints` tests for.
enum class Paint { equalDigits, badge, userLabel, elideMiddle, elideStart };

// Tells whether the column's delegate is the kind named by `paint`. For a null delegate every cast
// gives null, so the answer is false. Both elide kinds use MiddleElideDelegate and differ only in
// its mode: ElideLeft keeps a path's end and cuts its start.
bool paints(const QAbstractItemDelegate *delegate, Paint paint)
{
    const auto *elide = dynamic_cast<const MiddleElideDelegate *>(delegate);
    switch (paint) {
    case Paint::equalDigits: return dynamic_cast<const EqualDigitsDelegate *>(delegate);
    case Paint::badge: return dynamic_cast<const BadgeDelegate *>(delegate);
    case Paint::userLabel: return dynamic_cast<const UserLabelDelegate *>(delegate);
    case Paint::elideMiddle: return elide && elide->mode() == Qt::ElideMiddle;
    case Paint::elideStart: return elide && elide->mode() == Qt::ElideLeft;
    }
    // Each enumerator returns inside the switch, so only a value outside the enum gets here.
    return false;
}

class TableDelegatesTest : public ShellWindow {};

TEST_F(TableDelegatesTest, EachScreensColumnsArePaintedAsTheirCellsNeed)
{
    // The trail file lives in this folder, and the folder is removed when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(ShellFixture::load(store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"),
                                                                    ShellFixture::incidentTrail())}));
    // A null `table` means the screen's one table that has such a column, whatever the table's
    // name. `column` is matched against the horizontal header text, read as UTF-8.
    struct Case {
        Screen screen;
        const char *table;
        const char *column;
        Paint paint;
    } cases[] = {
        {Screen::events, "eventsTable", "Time", Paint::equalDigits},
        {Screen::events, "eventsTable", "PID", Paint::equalDigits},
        {Screen::events, "eventsTable", "User", Paint::userLabel},
        {Screen::events, "eventsTable", "Details", Paint::elideMiddle},
        {Screen::findings, "findingsTable", "Severity", Paint::badge},
        {Screen::findings, "findingsTable", "Time", Paint::equalDigits},
        {Screen::findings, "findingsTable", "User", Paint::userLabel},
        {Screen::findings, "findingsTable", "Summary", Paint::elideMiddle},
        {Screen::network, nullptr, "Time", Paint::equalDigits},
        {Screen::network, nullptr, "PID", Paint::equalDigits},
        {Screen::network, nullptr, "User", Paint::userLabel},
        {Screen::network, nullptr, "Result", Paint::badge},
        {Screen::processes, nullptr, "Started", Paint::equalDigits},
        {Screen::processes, nullptr, "PPID", Paint::equalDigits},
        {Screen::processes, nullptr, "Events", Paint::equalDigits},
        {Screen::processes, nullptr, "Image", Paint::elideStart},
        {Screen::processes, nullptr, "Command line", Paint::elideMiddle},
        {Screen::live, nullptr, "Time", Paint::equalDigits},
        {Screen::live, nullptr, "PID", Paint::equalDigits},
        {Screen::live, nullptr, "User", Paint::userLabel},
        {Screen::monitor, nullptr, "Severity", Paint::badge},
        {Screen::monitor, nullptr, "Raised", Paint::equalDigits},
        {Screen::monitor, nullptr, "User", Paint::userLabel},
        {Screen::monitor, nullptr, "Summary", Paint::elideMiddle},
        {Screen::sources, nullptr, "Size", Paint::equalDigits},
        {Screen::sources, nullptr, "Records", Paint::equalDigits},
        {Screen::reference, "classTable", "Events defined", Paint::equalDigits},
        {Screen::reference, "classTable", "Loaded records", Paint::equalDigits},
        {Screen::reference, "eventTable", "#", Paint::equalDigits},
        {Screen::reference, "eventTable", "Loaded", Paint::equalDigits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.screen)) + " " + c.column);
        // The screen is switched through the store, and `settlePool` runs before the current
        // screen is looked up.
        store.setScreen(c.screen);
        settlePool();
        ScreenWidget *screen = window->content()->currentScreen();
        ASSERT_TRUE(screen);
        // The screen's table of that name, or its one table with such a column; hidden ones too.
        const QAbstractItemDelegate *delegate = nullptr;
        int found = 0;
        // With an empty name, `findChildren` matches every QTableView below the screen, hidden
        // ones included. A named table narrows the search to the tables with that object name.
        for (QTableView *table : screen->findChildren<QTableView *>(c.table ? QString::fromLatin1(c.table) : QString()))
            for (int column = 0; column < table->model()->columnCount(); ++column)
                if (table->model()->headerData(column, Qt::Horizontal).toString() == QString::fromUtf8(c.column)) {
                    // This reads only a delegate set for that column. If the column has none, the
                    // value is null and the case fails in `paints`.
                    delegate = table->itemDelegateForColumn(column);
                    ++found;
                }
        // Exactly one match is needed. No match means the column is missing. Two matches, for
        // example a "Time" header in two unnamed tables, would leave only the last table's
        // delegate to be checked.
        ASSERT_EQ(found, 1);
        // For example, the processes "Image" column passes only with a MiddleElideDelegate whose
        // mode is Qt::ElideLeft.
        EXPECT_TRUE(paints(delegate, c.paint));
    }
}

} // namespace
