/*
 * Checks the filter bar in two layers. The free functions filterBarChips and classMenuTitle are
 * checked against hand-built EventFilters, for the chip texts and order and for how each chip's
 * removal steps change the filter. A FilterBar built over a LoadedStore is then driven through its
 * controls: the result segments, the class and preset menus, the chips and Clear All. Each control
 * must write the store's filter, and the bar must follow the store's filter back. The last test
 * checks that Tab walks the chips in their on-screen order.
 */
#include "Views/Events/FilterBar.h"

#include "Engine/BSM/UserResolver.h"
#include "Store/AuditStore.h"
#include "Views/Kit/FilterChip.h"
#include "support/LoadedStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// A uid seeded into the shared resolver, so its user chip shows a name instead of the number.
constexpr uint32_t namedUser = 70501;

EventFilter withLabel(EventFilter filter, std::string label)
{
    filter.label = std::move(label);
    return filter;
}

QStringList chipTexts(const EventFilter &filter)
{
    QStringList texts;
    for (const FilterBarChip &chip : filterBarChips(filter)) texts << chip.text;
    return texts;
}

// Applies each step of one chip's removal to a copy of the filter and returns the copy. A chip may
// carry several steps.
EventFilter removed(EventFilter filter, size_t chip)
{
    // Held here: a range-for over a member of the temporary would outlive it.
    const std::vector<FilterBarChip> chips = filterBarChips(filter);
    for (const auto &step : chips[chip].removal) step(filter);
    return filter;
}

TEST(FilterBarChips, ShowTheDrillDownCriteriaOrTheirLabel)
{
    // The resolver is shared process-wide, so this seeding is still in place for any later test
    // that reads it.
    UserResolver::shared().seed(namedUser, "ansel");
    EventFilter pid, user, unsetUser, events, endOnly, noRecords, classes, everything;
    pid.pid = 12345;
    user.user = namedUser;
    // The largest uint32 value is shown as an em dash instead of a user name or number.
    unsetUser.user = 4294967295u;
    events.events = {60000};
    endOnly.end = 100;
    // emplace() leaves the set engaged but empty. The record criterion is still present and gets
    // its "selected records" chip.
    noRecords.recordIDs.emplace();
    classes.classes = {"ex"};
    everything.pid = 7;
    everything.user = 4242;
    everything.events = {60001};
    everything.start = 1;
    everything.recordIDs = {{1}};
    struct Case {
        const char *name;
        EventFilter filter;
        QStringList chips;
    };
    // Per these cases, text, classes and result never make chips, and a label alone makes none.
    // The label replaces the pid or record-set chips, while a time-only filter shows "time window"
    // even when labelled.
    const Case cases[] = {
        {"empty", EventFilter(), {}},
        {"label only", withLabel(EventFilter(), "ex"), {}},
        {"class and label", withLabel(classes, "Process execution"), {}},
        {"pid", pid, {"pid 12345"}},
        {"pid with label", withLabel(pid, "ssh (pid 12345)"), {"ssh (pid 12345)"}},
        {"named user", user, {"user ansel"}},
        {"unset user", unsetUser, {QString::fromUtf8("user \u2014")}},
        {"unknown event", events, {"event 60000"}},
        {"end without start, labelled", withLabel(endOnly, "window"), {"time window"}},
        {"empty record set", noRecords, {"selected records"}},
        {"empty record set, labelled", withLabel(noRecords, "Findings"), {"Findings"}},
        {"every criterion, in order",
         everything,
         {"pid 7", "user 4242", "event 60001", "time window", "selected records"}},
    };
    // The case name is streamed with each comparison, so a failure names its case.
    for (const Case &c : cases) EXPECT_EQ(chipTexts(c.filter), c.chips) << c.name;
}

TEST(FilterBarChips, RemovalClearsOnlyTheirCriteria)
{
    EventFilter drill;
    drill.text = "ssh";
    drill.classes = {"ex"};
    drill.result = ResultFilter::failure;
    drill.pid = 5;
    drill.user = 6;
    drill.events = {23};
    drill.start = 1;
    drill.end = 2;
    drill.recordIDs = {{3}};
    drill.label = "drill";

    EventFilter kept;
    kept.text = "ssh";
    kept.classes = {"ex"};
    kept.result = ResultFilter::failure;
    // Removing chip 0, the label chip, keeps only text, classes and result, the three criteria
    // that never make chips.
    EXPECT_EQ(removed(drill, 0), kept); // the label chip clears every drill-down criterion and the label

    EventFilter unlabelled = drill;
    unlabelled.label.reset();
    // Entry n clears what chip n covers on the unlabelled filter: pid, user, events, the time
    // window (start and end together), then the record set.
    const std::vector<std::function<void(EventFilter &)>> clearOne = {[](EventFilter &f) { f.pid.reset(); },
                                                                      [](EventFilter &f) { f.user.reset(); },
                                                                      [](EventFilter &f) { f.events.clear(); },
                                                                      [](EventFilter &f) {
                                                                          f.start.reset();
                                                                          f.end.reset();
                                                                      },
                                                                      [](EventFilter &f) { f.recordIDs.reset(); }};
    for (size_t chip = 0; chip < clearOne.size(); ++chip) {
        EventFilter expected = unlabelled;
        clearOne[chip](expected);
        EXPECT_EQ(removed(unlabelled, chip), expected) << "chip " << chip;
    }
    // Without label mode, a chip's removal leaves the label alone.
    EventFilter timeOnly;
    timeOnly.end = 5;
    timeOnly.label = "kept";
    // Here chip 0 is the time window. Its removal clears end and leaves the label.
    EXPECT_EQ(removed(timeOnly, 0), withLabel(EventFilter(), "kept"));
}

TEST(FilterBarChips, ClassMenuTitle)
{
    EventFilter f;
    // Selected classes are listed in std::set order, so {"ex", "ad"} reads "ad, ex".
    EXPECT_EQ(classMenuTitle(f), "All classes");
    f.classes = {"ex", "ad"};
    EXPECT_EQ(classMenuTitle(f), "ad, ex");
}

// Members are initialised in declaration order, so the bar exists before the findChild lookups.
// Any of those may be null, which the first test asserts.
class FilterBarTest : public ::testing::Test {
protected:
    // Returns the first menu action with exactly this text, or nullptr when there is none.
    QAction *action(QToolButton *button, const QString &text)
    {
        for (QAction *a : button->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    LoadedStore store;
    FilterBar bar{store};
    QToolButton *classes = bar.findChild<QToolButton *>("classMenu");
    QToolButton *presets = bar.findChild<QToolButton *>("presetsMenu");
    QButtonGroup *result = bar.findChild<QButtonGroup *>();
    QPushButton *clearAll = bar.findChild<QPushButton *>();
};

TEST_F(FilterBarTest, AnEmptyFilterShowsAllAndNoChips)
{
    bar.show();
    ASSERT_TRUE(classes && presets && result && clearAll);
    EXPECT_EQ(result->checkedButton()->text(), "All");
    QStringList segments;
    for (QAbstractButton *b : result->buttons()) segments << b->text();
    EXPECT_EQ(segments, (QStringList{"All", "Success", "Failure"}));
    EXPECT_EQ(classes->text(), "All classes");
    EXPECT_EQ(classes->property("symbol").toString(), "square.stack.3d.up");
    EXPECT_EQ(presets->text(), "Presets");
    EXPECT_EQ(presets->property("symbol").toString(), "wand.and.stars");
    EXPECT_TRUE(bar.findChildren<FilterChip *>().isEmpty());
    EXPECT_FALSE(clearAll->isVisible());
    EXPECT_FALSE(action(classes, "Clear Classes")->isVisible());
}

TEST_F(FilterBarTest, ControlsWriteTheStoresFilter)
{
    bar.show();
    EventFilter start;
    start.text = "kept";
    start.label = "kept too";
    store.setFilter(start);

    // The result buttons' ids are the ResultFilter values as int.
    result->button(int(ResultFilter::success))->click();
    EXPECT_EQ(store.filter().result, ResultFilter::success);

    QAction *ex = nullptr;
    // Class actions are labelled with the class code followed by an em dash, and the "ex" action
    // is picked out that way.
    for (QAction *a : classes->menu()->actions())
        if (a->text().startsWith(QString::fromUtf8("ex \u2014 "))) ex = a;
    ASSERT_NE(ex, nullptr);
    ex->trigger();
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"ex"}));
    EXPECT_TRUE(ex->isChecked());
    EXPECT_EQ(classes->text(), "ex");
    EXPECT_TRUE(action(classes, "Clear Classes")->isVisible());
    EXPECT_TRUE(clearAll->isVisible());
    // Each trigger toggles the class. The third trigger adds "ex" back, so the preset below is
    // seen replacing it.
    ex->trigger(); // unmarking removes the class again
    EXPECT_TRUE(store.filter().classes.empty());
    EXPECT_EQ(classes->text(), "All classes");
    ex->trigger();

    // A preset replaces the class set instead of adding to it, and it unchecks the "ex" action.
    action(presets, "File changes")->trigger();
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"fc", "fd", "fw", "fm"}));
    EXPECT_FALSE(ex->isChecked());
    action(presets, "Network")->trigger();
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"nt"}));
    // "&&" is Qt's escape for a literal ampersand in action text.
    action(presets, "Authentication && login")->trigger();
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"lo", "aa"}));
    // "Failures only" sets the result and leaves the classes alone, and the result segment moves
    // to "Failure".
    action(presets, "Failures only")->trigger();
    EXPECT_EQ(store.filter().result, ResultFilter::failure);
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"lo", "aa"}));
    EXPECT_EQ(result->checkedButton()->text(), "Failure");
    action(presets, "Process execution")->trigger();
    // Two presets in a row leave only the second one's classes.
    action(presets, "Administrative")->trigger();
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"ad"}));

    // Clearing classes leaves result, label and text as they were. Clear All below resets the
    // whole filter to its default and hides itself.
    action(classes, "Clear Classes")->trigger();
    EXPECT_TRUE(store.filter().classes.empty());
    EXPECT_EQ(store.filter().result, ResultFilter::failure);
    EXPECT_EQ(store.filter().label, "kept too");
    EXPECT_EQ(store.filter().text, "kept");

    clearAll->click();
    EXPECT_EQ(store.filter(), EventFilter());
    EXPECT_FALSE(clearAll->isVisible());
}

TEST_F(FilterBarTest, ChipsFollowTheFilterAndRemoveTheirCriteria)
{
    bar.show();
    EventFilter drill;
    drill.pid = 812;
    drill.classes = {"ex"};
    drill.text = "ssh";
    store.setFilter(drill);
    std::vector<FilterChip *> chips;
    // Only visible chips are counted. Classes and text make none, so the only visible chip is pid
    // 812.
    for (FilterChip *chip : bar.findChildren<FilterChip *>())
        if (chip->isVisible()) chips.push_back(chip);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->text(), "pid 812");

    chips[0]->removeButton()->click();
    EXPECT_FALSE(store.filter().pid);
    EXPECT_EQ(store.filter().classes, (std::set<std::string>{"ex"}));
    EXPECT_EQ(store.filter().text, "ssh");

    // The label chip clears field by field, each its own assignment.
    drill.label = "ssh (pid 812)";
    drill.start = 1;
    drill.end = 2;
    store.setFilter(drill);
    // The spy is attached after setFilter, so it counts only the changes made by the removal.
    QSignalSpy changes(&store, &AuditStore::filterChanged);
    FilterChip *label = nullptr;
    for (FilterChip *chip : bar.findChildren<FilterChip *>())
        if (chip->isVisible()) label = chip;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "ssh (pid 812)");
    label->removeButton()->click();
    // One filterChanged per field the label chip clears: pid, start, end, then label.
    EXPECT_EQ(changes.count(), 4); // pid, start, end, label
    EventFilter left;
    left.classes = {"ex"};
    left.text = "ssh";
    EXPECT_EQ(store.filter(), left);
}

// Tab reads the bar left to right, the chips made with each filter included: after "Presets" the
// chips' remove buttons, then "Clear All".
TEST_F(FilterBarTest, TabReachesTheChipsWhereTheyStand)
{
    bar.show();
    // The window must be active for focus to move with Tab key presses.
    QApplication::setActiveWindow(&bar);
    EventFilter drill;
    drill.pid = 812;
    drill.user = 501;
    store.setFilter(drill);
    std::vector<QWidget *> removes;
    for (FilterChip *chip : bar.findChildren<FilterChip *>())
        if (chip->isVisible()) removes.push_back(chip->removeButton());
    ASSERT_EQ(removes.size(), 2u);
    // Sorting by x in the bar's coordinates gives the expected left-to-right order of the two
    // remove buttons.
    std::sort(removes.begin(), removes.end(),
              [&](QWidget *a, QWidget *b) { return a->mapTo(&bar, QPoint()).x() < b->mapTo(&bar, QPoint()).x(); });
    // Three Tabs from "Presets" must visit both remove buttons and then "Clear All".
    presets->setFocus(Qt::TabFocusReason);
    std::vector<QWidget *> visited;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, (std::vector<QWidget *>{removes[0], removes[1], clearAll}));
}

} // namespace
