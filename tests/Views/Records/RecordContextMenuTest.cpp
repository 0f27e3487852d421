/*
 * Tests the record row menu: drillDowns and copies list the items a record's contents call for.
 * Each drill-down carries a whole EventFilter and whether it selects the record; each copy carries
 * a title and a text maker. build turns both lists into a QMenu, drill-downs then a separator then
 * copies, whose actions set the store's filter and screen or fill the clipboard. A huge record's
 * copy text is made on the thread pool, cut near RecordFormatter::textLimit, and lands even after
 * the menu is deleted.
 */
#include "Views/Records/RecordContextMenu.h"

#include "Engine/Analysis/RecordFormatter.h"
#include "Engine/BSM/UserResolver.h"
#include "Engine/Parser/BSMParser.h"
#include "Store/AuditStore.h"
#include "support/LoadedStore.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using TestRecords::RecordValue;

namespace {

// Event numbers used as record types; their names show in the Show Only titles.
constexpr uint16_t execve = 23;
constexpr uint16_t openRead = 72;
constexpr uint32_t namedUser = 70601;
constexpr uint32_t namelessUser = 4242; // no account of that id on a test machine
constexpr double noon = 1700049600;     // Nov 15, 2023, 12:00:00 PM UTC

class RecordContextMenuTest : public ::testing::Test {
protected:
    // A fixed locale makes the window label read "12:00:00 PM", and the seeded name makes
    // namedUser show as ansel.
    static void SetUpTestSuite()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UserResolver::shared().seed(namedUser, "ansel");
    }

    // Drill-down titles followed by copy titles, so each expected list checks order as well as
    // which items appear.
    static QStringList titles(const AuditRecord &record)
    {
        QStringList out;
        for (const auto &item : RecordContextMenu::drillDowns(record)) out << item.title;
        for (const auto &item : RecordContextMenu::copies(record)) out << item.title;
        return out;
    }
};

TEST_F(RecordContextMenuTest, ItemsDependOnWhatTheRecordHolds)
{
    const QString only = QString::fromUtf8("Show Only \u201Copen(2) - read\u201D");
    const QString window = QString::fromUtf8("Show \u00B15 Minutes Around This");
    struct Case {
        const char *name;
        AuditRecord record;
        QStringList titles;
    };
    // Items come and go with the record: no subject gives no PID or user item, an unset audit user
    // gives a PID item but no user item, paths add Copy Path, exec arguments add Copy Command
    // Line, and a user with no account is named by its number.
    const Case cases[] = {
        {"no subject", RecordValue(openRead, noon), {only, window, "Copy as Text", "Copy Raw Hex"}},
        {"unset audit user",
         RecordValue(openRead, noon).subject(unsetID, 0, 12345),
         {"Show Events for PID 12345", only, window, "Copy as Text", "Copy Raw Hex"}},
        {"named user, paths",
         RecordValue(openRead, noon).subject(namedUser, 0, 7).path("/a").path("/b").path("/c"),
         {"Show Events for PID 7", only, "Show Events for User ansel", window, "Copy as Text", "Copy Raw Hex",
          "Copy Path"}},
        {"nameless user, exec",
         RecordValue(execve, noon).subject(namelessUser, 0, 7).execArgs({"a", "b c", "d"}),
         {"Show Events for PID 7", QString::fromUtf8("Show Only \u201Cexecve(2)\u201D"), "Show Events for User 4242",
          window, "Copy as Text", "Copy Raw Hex", "Copy Command Line"}},
    };
    for (const Case &c : cases) EXPECT_EQ(titles(c.record), c.titles) << c.name;
}

TEST_F(RecordContextMenuTest, DrillDownsReplaceTheWholeFilter)
{
    const AuditRecord record = RecordValue(openRead, noon).subject(namelessUser, 0, 12345);
    const auto items = RecordContextMenu::drillDowns(record);
    // PID, event, user and time window, in that order, matching expected below.
    ASSERT_EQ(items.size(), 4u);
    EventFilter pid, event, user, window;
    pid.pid = 12345;
    pid.label = "pid 12345";
    event.events = {openRead};
    event.label = "open(2) - read";
    user.user = namelessUser;
    user.label = "user 4242";
    // Five minutes either side: noon minus and plus 300 seconds.
    window.start = noon - 300;
    window.end = noon + 300;
    window.label = "\u00B15 min of 12:00:00 PM";
    const EventFilter expected[] = {pid, event, user, window};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].filter, expected[i]) << items[i].title.toStdString();
        // Only the time window, at index 3, also selects the record.
        EXPECT_EQ(items[i].selectsRecord, i == 3) << items[i].title.toStdString();
    }
}

TEST_F(RecordContextMenuTest, CopiesTheRecordsTexts)
{
    RecordContent content = RecordContent::of(decodedRecord(TestBSM::TrailRecordBuilder(execve, uint32_t(noon))
                                                                .subject()
                                                                .execArgs({"a", "b c", "d"})
                                                                .path("/bin/a")
                                                                .returnValue(0)));
    // Paths set here override the decoded /bin/a, and Copy Path takes only the first.
    content.paths = {"/first", "/second"};
    const AuditRecord record = content.record();
    const auto items = RecordContextMenu::copies(record);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text().toStdString(), RecordFormatter::text(record));
    EXPECT_EQ(items[1].text().toStdString(), RecordFormatter::hex(record.raw(), 16));
    // Arguments are joined with single spaces and no quoting, so "b c" is not set apart.
    EXPECT_EQ(items[2].text(), "a b c d");
    EXPECT_EQ(items[3].text(), "/first");
    EXPECT_TRUE(items[0].text().startsWith("header, "));
    EXPECT_TRUE(items[1].text().endsWith("\n"));
}

TEST_F(RecordContextMenuTest, TheBuiltMenuActsOnTheStoreAndTheClipboard)
{
    LoadedStore store;
    ASSERT_TRUE(store.load({RecordValue(openRead, noon).subject(namedUser, 0, 7).path("/etc/hosts"),
                            RecordValue(openRead, noon + 1).subject(namedUser, 0, 8)}));
    EventFilter before;
    before.text = "gone after a drill-down";
    store.setFilter(before);
    store.setSelectedRecordID(2);
    const AuditRecord record = *store.record(1);
    // Record 1 has a path and no exec arguments, so its copies are text, hex and path.
    std::unique_ptr<QMenu> menu(RecordContextMenu::build(store, record, nullptr));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 8); // four drill-downs, a divider, three copies
    EXPECT_TRUE(actions[4]->isSeparator());

    actions[1]->trigger(); // Show Only
    EXPECT_EQ(store.filter().events, std::set<uint16_t>{openRead});
    // A drill-down replaces the whole filter, so the text set before is cleared, and it switches
    // to the events screen.
    EXPECT_EQ(store.filter().text, "");
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.selectedRecordID(), 2); // untouched

    actions[3]->trigger(); // the time window selects the record
    EXPECT_EQ(store.filter().start, noon - 300);
    // ID 1, the record the menu was built for.
    EXPECT_EQ(store.selectedRecordID(), 1);

    actions[7]->trigger();
    EXPECT_EQ(actions[7]->text(), "Copy Path");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/etc/hosts");
}

TEST_F(RecordContextMenuTest, AHugeRecordsTextsAreMadeOnThePoolAndCut)
{
    LoadedStore store;
    const AuditRecord huge = *BSMParser::makeRecord(TestBSM::portTokensRecord(TestBSM::mostPortTokens), 1, 0);
    const struct {
        const char *item;
        std::string text;
    } copies[] = {{"Copy as Text", RecordFormatter::text(huge)}, {"Copy Raw Hex", RecordFormatter::hex(huge.raw(), 16)}};
    for (const auto &copy : copies) {
        SCOPED_TRACE(copy.item);
        // The expected texts are already cut, to within 64 characters of the limit.
        ASSERT_LT(copy.text.size(), RecordFormatter::textLimit + 64);
        QGuiApplication::clipboard()->setText("before");
        QPointer<QMenu> menu = RecordContextMenu::build(store, huge, nullptr);
        menu->popup(QPoint(0, 0));
        QAction *action = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == copy.item) action = a;
        ASSERT_NE(action, nullptr);
        // Clicked where the menu draws the item, so the copy goes through the menu's own click
        // handling.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "the window does not wait for it";
        delete menu; // a closed row menu is deleted; what it copies still lands
        // Waits for the pool work; only then does the text reach the clipboard.
        settlePool();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copy.text);
    }
}

} // namespace
