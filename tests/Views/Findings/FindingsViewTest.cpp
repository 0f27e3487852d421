/*
 * Tests the findings screen, its tactic chip strip and the finding inspector against a loaded
 * store. The fixture loads three exec records that yield three findings, builds the view over that
 * store, attaches a fatal model tester to its table model and waits for the rows, which are
 * derived off the GUI thread; a test must call settle after anything that re-derives before it
 * reads the model. The ChipStrip tests drive a bare strip of fixed-size buttons step by step,
 * while the FindingsChipsTest cases run a whole MainWindow to check that the "‹" and "›" signs
 * stay whole and reachable at real widths. The FindingDetail tests check how evidence summaries
 * are cut and how many evidence records are listed.
 */
#include "Views/Findings/FindingsView.h"

#include "Store/AuditStore.h"
#include "Views/MainWindow.h"

#include "Views/Kit/ContentUnavailable.h"
#include "Views/Records/TextBox.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Findings/ChipStrip.h"
#include "Views/Findings/FindingDetail.h"
#include "Views/Findings/FindingsTableModel.h"
#include "support/LoadedStore.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"
#include "support/ShownTexts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using TestRecords::RecordValue;

namespace {

// Event code given to every exec record below; the command-line rules match on the arguments these
// records carry.
constexpr uint16_t execve = 23;

class FindingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the locale so count labels and severity names come out the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Command-line rules: whoami (info, Discovery), csrutil status (low, Discovery, T1082), csrutil
        // disable (critical, Defense Evasion, T1562.001).
        ASSERT_TRUE(store.load(
            {RecordValue(execve, 1000).subject(501, 501, 100).path("/usr/bin/whoami").execArgs({"whoami"}),
             RecordValue(execve, 2000).subject(501, 501, 101).path("/usr/bin/csrutil").execArgs({"csrutil", "status"}),
             RecordValue(execve, 3000).subject(501, 0, 102).path("/usr/bin/csrutil").execArgs({"csrutil", "disable"})}));
        // Guards the premise every test in this fixture relies on: exactly three findings.
        ASSERT_EQ(store.findings().size(), 3u);
        // Only the store is given; the other two context members are null.
        view = std::make_unique<FindingsView>(ViewContext{&store, nullptr, nullptr});
        view->resize(1200, 700);
        // The tester checks each signal and index the model emits; in Fatal mode the first
        // inconsistency aborts, which covers the resets made while rows are derived again.
        tester = std::make_unique<QAbstractItemModelTester>(view->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        settle();
    }

    // The rows are derived on the pool: waits until the screen shows the latest.
    void settle() const
    {
        // The assertion only leaves settle, not the calling test, when the wait fails.
        ASSERT_TRUE(waitUntil([&] { return !view->model()->isDeriving(); }));
    }

    const Finding &findingNamed(const std::string &rule) const
    {
        // A missing rule throws rather than returning a reference to nothing, so the test fails
        // where it asked.
        for (const Finding &f : store.findings())
            if (f.rule == rule) return f;
        throw std::runtime_error("no finding " + rule);
    }

    QStringList rules() const
    {
        QStringList out;
        // Reads rules through the model in display order, so the list reflects the current filter
        // and sort.
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out << QString::fromUtf8(view->model()->findingAt(row).rule.str());
        return out;
    }

    QStringList chipTexts() const
    {
        QStringList out;
        // A trailing "*" marks a highlighted chip, so one string list checks both labels and
        // highlight.
        for (QToolButton *chip : view->chips())
            out << chip->text() + (chip->property("highlighted").toBool() ? "*" : "");
        return out;
    }

    // The inspector stack shows either the placeholder named "selectAFinding" or the detail of the
    // selected finding.
    QWidget *inspectorPage() const { return view->findChild<QStackedWidget *>("findingInspector")->currentWidget(); }

    LoadedStore store;
    std::unique_ptr<FindingsView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(FindingsViewTest, MinimumChipsAndCountFollowTheStore)
{
    EXPECT_EQ(view->searchPrompt(), QString::fromUtf8("Rule, tactic, technique\u2026"));
    EXPECT_EQ(view->minimumPicker()->currentText(), "Low");
    // The default minimum, Low, hides the info whoami finding, yet the count's total still
    // includes it.
    EXPECT_EQ(rules(), (QStringList{"SIP / security posture query", "SIP disable attempt"}));
    EXPECT_EQ(view->countLabel()->text(), "2 of 3 findings") << "info findings still count in the total";
    // Chips count only the findings at or above the minimum.
    EXPECT_EQ(chipTexts(), (QStringList{"Discovery 1", "Defense Evasion 1"}));

    // Index 0 is the lowest minimum, so every finding and every Discovery finding come back.
    view->minimumPicker()->setCurrentIndex(0);
    settle();
    EXPECT_EQ(view->countLabel()->text(), "3 of 3 findings");
    EXPECT_EQ(chipTexts(), (QStringList{"Discovery 2", "Defense Evasion 1"}));

    // A chip sets the search and lights up; a second click clears it. Typing does not move counts.
    view->chips()[1]->click();
    settle();
    EXPECT_EQ(view->search(), "Defense Evasion");
    EXPECT_EQ(chipTexts(), (QStringList{"Discovery 2", "Defense Evasion 1*"}));
    EXPECT_EQ(view->countLabel()->text(), "1 of 3 findings");
    view->chips()[1]->click();
    settle();
    EXPECT_EQ(view->search(), "");
    // A lower-case search still filters both Discovery rows but leaves the chip unlit, because
    // highlighting needs an exact match.
    view->setSearch("discovery");
    settle();
    EXPECT_EQ(chipTexts(), (QStringList{"Discovery 2", "Defense Evasion 1"})) << "another case does not light it";
    EXPECT_EQ(rules().size(), 2);
    view->chips()[0]->click();
    settle();
    EXPECT_EQ(view->search(), "Discovery") << "sets the exact category instead of clearing";

    // The search is still "Discovery" here, so raising the minimum leaves no rows and the empty
    // overlay shows.
    view->minimumPicker()->setCurrentIndex(4);
    settle();
    EXPECT_EQ(rules(), QStringList{});
    EXPECT_TRUE(view->emptyOverlay()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyOverlay()->title(), "No findings");
    EXPECT_EQ(view->emptyOverlay()->description(), "Lower the minimum severity to see more.");
}

TEST_F(FindingsViewTest, SelectionSurvivesASearchAndTheInspectorKeepsIt)
{
    EXPECT_EQ(inspectorPage()->objectName(), "selectAFinding");
    // Under the default sort, row 0 is the posture query finding.
    view->table()->selectRow(0);
    const Uuid id = findingNamed("SIP / security posture query").id;
    ASSERT_EQ(view->selection(), id);
    ASSERT_NE(view->detail(), nullptr);

    // The search hides the selected row: the table loses its selection while the view keeps the id
    // and the detail stays open.
    view->setSearch("disable");
    settle();
    EXPECT_EQ(rules(), QStringList{"SIP disable attempt"});
    EXPECT_TRUE(view->table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(view->selection(), id);
    ASSERT_NE(view->detail(), nullptr) << "a hidden finding stays in the inspector";
    EXPECT_EQ(view->detail()->finding().id, id);

    // Clearing the search selects the same finding again, found by its id.
    view->setSearch("");
    settle();
    ASSERT_EQ(view->table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->model()->findingAt(view->table()->selectionModel()->selectedRows().first().row()).id, id);

    // A rebuild makes new finding ids: the inspector falls back.
    ASSERT_TRUE(store.load({RecordValue(execve, 4000).subject(501, 501, 103).path("/usr/bin/id").execArgs({"id"})}));
    settle();
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_EQ(inspectorPage()->objectName(), "selectAFinding");
}

TEST_F(FindingsViewTest, HeaderClicksSortAndTheATTCKColumnPutsTheIndicatorBack)
{
    QHeaderView *header = view->table()->horizontalHeader();
    QStringList titles;
    for (int column = 0; column < FindingsTableModel::numColumns; ++column)
        titles << view->model()->headerData(column, Qt::Horizontal).toString();
    // The table's column titles, in order.
    EXPECT_EQ(titles, (QStringList{"Severity", "Time", "Rule", "Tactic", "ATT&CK", "User", "Summary"}));
    // Lowest minimum, so all three rows take part in the sort.
    view->minimumPicker()->setCurrentIndex(0);
    settle();
    // Clicks 5 px into the section, half way down the header, then waits for the rows to be
    // derived again.
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        settle();
    };
    // Ascending by code point: '/' sorts before 'd', and 'S' before 'U'.
    const QStringList byRule = {"SIP / security posture query", "SIP disable attempt", "User / host discovery"};
    ASSERT_EQ(rules().size(), 3);

    click(FindingsTableModel::ruleColumn);
    EXPECT_EQ(rules(), byRule);
    EXPECT_EQ(header->sortIndicatorSection(), FindingsTableModel::ruleColumn);
    // The order the first click chose is recorded rather than assumed.
    const Qt::SortOrder ruleOrder = header->sortIndicatorOrder();

    // The ATT&CK column does not sort: rows, indicator section and order all stay as they were.
    click(FindingsTableModel::techniqueColumn);
    EXPECT_EQ(rules(), byRule) << "the ATT&CK column does not sort";
    EXPECT_EQ(header->sortIndicatorSection(), FindingsTableModel::ruleColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), ruleOrder);

    // A second click on the same column flips the order and reverses the rows.
    click(FindingsTableModel::ruleColumn);
    EXPECT_EQ(header->sortIndicatorSection(), FindingsTableModel::ruleColumn);
    EXPECT_NE(header->sortIndicatorOrder(), ruleOrder);
    QStringList reversed = byRule;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(rules(), reversed);
}

TEST_F(FindingsViewTest, DrillDownsSetTheStoreFilterAndScreen)
{
    const Finding &critical = findingNamed("SIP disable attempt");
    const int row = view->model()->rowOf(critical.id);
    // Opening a row filters the events screen to the finding's record IDs, labels the filter with
    // the rule and selects the first evidence record.
    view->openRow(row);
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().recordIDs,
              std::optional(std::unordered_set<int64_t>(critical.recordIDs.begin(), critical.recordIDs.end())));
    EXPECT_EQ(store.filter().label, "SIP disable attempt");
    EXPECT_EQ(store.selectedRecordID(), critical.recordIDs.front());

    QMenu *menu = view->contextMenuForRow(row);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Show Related Records");
    EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8("Show \u00B15 Minutes Around"));
    // Resets screen and selection so the next checks prove that the menu action set them.
    store.setScreen(Screen::findings);
    store.setSelectedRecordID(std::nullopt);
    menu->actions()[1]->trigger();
    const std::optional<AuditRecord> first = store.record(critical.recordIDs.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(store.screen(), Screen::events);
    // 300 either side of the first evidence record's time, matching "±5 minutes" in the label.
    EXPECT_EQ(store.filter().start, first->time - 300);
    EXPECT_EQ(store.filter().end, first->time + 300);
    EXPECT_EQ(store.filter().label, "\u00B15 min of SIP disable attempt");
    // The time window takes the place of the record-ID filter.
    EXPECT_FALSE(store.filter().recordIDs.has_value());
    EXPECT_EQ(store.selectedRecordID(), first->id);

    // A row out of range gives a menu with no actions rather than none at all.
    EXPECT_TRUE(view->contextMenuForRow(42)->actions().isEmpty());
}

TEST_F(FindingsViewTest, DetailCopiesTheSummaryAndLinksTheTechnique)
{
    const Finding &critical = findingNamed("SIP disable attempt");
    view->table()->selectRow(view->model()->rowOf(critical.id));
    FindingDetail *detail = view->detail();
    ASSERT_NE(detail, nullptr);

    // The clipboard is filled first so the check proves the copy wrote the summary.
    QGuiApplication::clipboard()->setText("something else");
    detail->summaryBox()->copyAction()->trigger();
    EXPECT_EQ(detail->summaryBox()->copyAction()->text(), "Copy Summary");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(critical.summary.str()));

    ASSERT_NE(detail->techniqueLink(), nullptr);
    // The link's URL writes the technique's dotted part as a path segment, and the link text shows
    // the id as written.
    EXPECT_TRUE(detail->techniqueLink()->text().contains("/techniques/T1562/001/"));
    EXPECT_TRUE(detail->techniqueLink()->text().contains(">T1562.001<"));
    // Evidence is listed in the finding's record-ID order.
    EXPECT_EQ(detail->evidenceShown(), critical.recordIDs);

    QStringList texts;
    texts << shownTexts(detail);
    EXPECT_TRUE(texts.contains(QString::number(critical.recordIDs.size()) + " record(s)"));

    store.setScreen(Screen::findings);
    // The show-records button drills down like openRow, labelled with the rule.
    detail->showRecordsButton()->click();
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().label, critical.rule);
}

// A wheel's turn, as a mouse sends it, over the widget.
void turnWheel(QWidget *target, QPoint angle)
{
    // Gives only an angle delta, no pixel delta and no scroll phase, the way a plain wheel mouse
    // reports; a negative y is a turn down.
    const QPointF at(2, 2);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // Delivered synchronously, so the strip has moved by the time this returns.
    QApplication::sendEvent(target, &event);
}

// Whether every chip shown lies whole inside the strip, and the chips shown are the ones from first
// to last.
bool showsWholeChips(const ChipStrip &strip)
{
    // Chips whose index lies in [first, last] must be visible and the rest hidden; an empty range
    // such as 0..-1 requires every chip hidden.
    for (int i = 0; i < strip.chips().size(); ++i) {
        const QWidget *chip = strip.chips()[i];
        const bool shown = chip->isVisibleTo(&strip);
        if (shown != (i >= strip.first() && i <= strip.last())) return false;
        // Each shown chip's geometry must lie entirely inside the strip, so none is drawn cut.
        if (shown && !strip.rect().contains(chip->geometry())) return false;
    }
    return true;
}

// Six chips of 100 px in a strip that holds two and a half: two whole ones are shown, never the
// half; the strip moves a chip at a time and never past the last.
TEST(ChipStripTest, ShowsWholeChipsOnlyAndMovesAChipAtATime)
{
    ChipStrip strip(10);
    QList<QWidget *> chips;
    for (int i = 0; i < 6; ++i) {
        auto *chip = new QToolButton;
        chip->setText(QString::number(i));
        chip->setFixedSize(100, 20);
        chips << chip;
    }
    strip.setChips(chips);
    // 260 px holds two 100 px chips but not three, so the strip starts at chips 0..1.
    strip.resize(260, 20);
    strip.show();
    int shownChanges = 0;
    // Counts shownChanged; it must fire at least once over all the steps.
    QObject::connect(&strip, &ChipStrip::shownChanged, [&] { ++shownChanges; });
    // The steps share one strip and run in order, each starting from where the one before left it.
    const struct Step {
        const char *gesture;
        std::function<void()> act;
        int first, last;
    } steps[] = {
        {"at first", [] {}, 0, 1},
        {"the next one", [&] { strip.showNext(); }, 1, 2},
        {"a wheel turned down",
         [&] {
             // A turn down moves one chip forward.
             turnWheel(&strip, {0, -120});
         },
         2, 3},
        {"a wheel turned left over a chip",
         [&] {
             // A sideways turn over a chip moves one chip back, so events over a chip reach the
             // strip.
             turnWheel(chips[3], {120, 0});
         },
         1, 2},
        {"End on a chip", [&] { QTest::keyClick(chips[1], Qt::Key_End); }, 4, 5},
        {"no further than the last", [&] { strip.showNext(); }, 4, 5},
        {"the one before", [&] { strip.showPrevious(); }, 3, 4},
        {"wider: the chips before come back", [&] { strip.resize(440, 20); }, 2, 5},
        {"Home", [&] { QTest::keyClick(chips[5], Qt::Key_Home); }, 0, 3},
        {"narrower than one chip", [&] { strip.resize(60, 20); }, 0, -1},
        {"as wide as it may be: the widest chip", [&] { strip.resize(strip.minimumSizeHint()); }, 0, 0},
        {"no further back than the first", [&] { strip.showPrevious(); }, 0, 0},
    };
    // Besides the range, the follow and precede flags must agree with whether any of the six chips
    // lie after index 5 or before index 0 of the range.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.gesture);
        step.act();
        EXPECT_EQ(strip.first(), step.first);
        EXPECT_EQ(strip.last(), step.last);
        EXPECT_TRUE(showsWholeChips(strip));
        EXPECT_EQ(strip.chipsFollow(), step.last < 5);
        EXPECT_EQ(strip.chipsPrecede(), step.first > 0);
    }
    EXPECT_GT(shownChanges, 0);
}

// Chips of their own widths: one that does not fit ends what is shown, though a narrower one after
// it would fit; that one waits its turn rather than standing in for the tactic skipped.
TEST(ChipStripTest, AChipThatDoesNotFitEndsTheStripThoughANarrowerOneAfterItWould)
{
    ChipStrip strip(10);
    QList<QWidget *> chips;
    for (const int width : {100, 200, 50, 60}) {
        auto *chip = new QToolButton;
        chip->setFixedSize(width, 20);
        chips << chip;
    }
    strip.setChips(chips);
    // 220 px: 100 plus 200 does not fit, so chip 0 stands alone; the 200 px chip fits alone; 50
    // plus 60 fit together.
    strip.resize(220, 20);
    strip.show();
    const struct Step {
        const char *gesture;
        std::function<void()> act;
        int first, last;
    } steps[] = {
        {"at first: the second chip does not fit beside the first", [] {}, 0, 0},
        {"the next one", [&] { strip.showNext(); }, 1, 1},
        {"the next one, with the one after it", [&] { strip.showNext(); }, 2, 3},
        {"back", [&] { strip.showPrevious(); }, 1, 1},
        {"back to the first", [&] { strip.showPrevious(); }, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.gesture);
        step.act();
        EXPECT_EQ(strip.first(), step.first);
        EXPECT_EQ(strip.last(), step.last);
        EXPECT_TRUE(showsWholeChips(strip));
    }
}

namespace {

// The window shown and active at this size, on Findings with its rows derived; null where it is not.
FindingsView *showFindings(MainWindow &window, QSize size)
{
    // Returns null when the window does not become active within guardLimitMs or the rows are not
    // derived in time, so callers can ASSERT on the result.
    window.resize(size);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, guardLimitMs)) return nullptr;
    auto *view = window.findChild<FindingsView *>();
    if (!view || !waitUntil([&] { return !view->model()->isDeriving(); })) return nullptr;
    return view;
}

} // namespace

// At the window's least size the sample's tactics do not all fit. "›" brings the next one into view
// and "‹" the one before, clicked or pressed with Space once Tab has reached them, until none is
// left that way, when the focus stays on the chips; every chip is shown whole on the way there and
// on the way back.
TEST(FindingsChipsTest, EveryTacticIsReachedBackAndForthByMouseAndByKeys)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AuditStore store;
    // The sample loads in the background, hence the wait for loading to end with findings present.
    store.openSample();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading() && !store.findings().empty(); }));
    store.setScreen(Screen::findings);
    MainWindow window(ViewContext{&store, nullptr, nullptr});
    FindingsView *view = showFindings(window, {MainWindow::minimumWidth, MainWindow::minimumHeight});
    ASSERT_TRUE(view);
    // Flushes pending layout so the strip has its final width before it is read.
    QCoreApplication::processEvents();
    ChipStrip *strip = view->chipStrip();
    auto *earlier = view->findChild<QToolButton *>("earlierChips");
    auto *more = view->findChild<QToolButton *>("moreChips");
    ASSERT_TRUE(earlier && more);
    const int count = int(strip->chips().size());
    ASSERT_GE(count, 3);
    // Premise check: at the least size some tactic must be hidden, or the walk proves nothing.
    ASSERT_TRUE(more->isVisible()) << "the sample's tactics fit: nothing to test";
    EXPECT_FALSE(earlier->isVisible());

    // Checks the strip and records each index shown into the given set.
    const auto shown = [&](std::set<int> &seen) {
        EXPECT_TRUE(showsWholeChips(*strip));
        for (int i = strip->first(); i <= strip->last(); ++i) seen.insert(i);
    };
    // Presses the key up to 40 times until the target has focus, then reports whether it got
    // there.
    const auto tabTo = [&](QWidget *target, Qt::Key key) {
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), key);
        return QApplication::focusWidget() == target;
    };
    // The mouse pass runs first and leaves the strip back at its first chip, which is where the
    // key pass starts.
    for (const bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "by keys" : "by mouse");
        const auto press = [&](QToolButton *sign) {
            if (keys) QTest::keyClick(sign, Qt::Key_Space);
            else QTest::mouseClick(sign, Qt::LeftButton);
        };
        std::set<int> forth, back;
        shown(forth);
        if (keys) {
            view->minimumPicker()->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(tabTo(more, Qt::Key_Tab));
        }
        // Bounded by the chip count so a sign that never hides cannot loop forever.
        for (int i = 0; i < count && more->isVisible(); ++i) {
            press(more);
            shown(forth);
        }
        EXPECT_FALSE(more->isVisible());
        EXPECT_EQ(strip->last(), count - 1);
        EXPECT_EQ(int(forth.size()), count);
        ASSERT_TRUE(earlier->isVisible());
        if (keys) {
            // When "›" hides, the focus moves to the last chip instead of being lost.
            EXPECT_EQ(QApplication::focusWidget(), strip->chips().last()) << "the last chip has the focus";
            ASSERT_TRUE(tabTo(earlier, Qt::Key_Backtab));
        }
        shown(back);
        // Remembers where "‹" sits, in window coordinates, before it disappears.
        const QPoint spot = earlier->mapTo(&window, earlier->rect().center());
        for (int i = 0; i < count && earlier->isVisible(); ++i) {
            press(earlier);
            shown(back);
        }
        EXPECT_FALSE(earlier->isVisible());
        // One click too many, once the window has laid itself out again, lands where the sign was,
        // not on a chip that moved there.
        QCoreApplication::processEvents();
        // After layout, whatever now lies at that spot is clicked; the search must stay empty.
        if (QWidget *under = window.childAt(spot)) {
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, spot));
            EXPECT_EQ(view->search(), QString()) << "a click on the gone sign chose a chip";
        }
        EXPECT_EQ(strip->first(), 0);
        EXPECT_EQ(int(back.size()), count);
        EXPECT_TRUE(more->isVisible());
        if (keys) {
            EXPECT_EQ(QApplication::focusWidget(), strip->chips().first()) << "the first chip has the focus";
        }
    }
}

// On Findings the strip of tactic chips shows whole chips; while some follow, "›" shows and
// brings the next one into view; the arrows move the focus along the chips, which choosing does not.
TEST_F(FindingsViewTest, TheTacticChipsShowWholeAndTheSignBringsTheNextOne)
{
    view->minimumPicker()->setCurrentIndex(0);
    settle();
    view->show();
    // The window must be active for focus and key checks to work.
    QApplication::setActiveWindow(view.get());
    ChipStrip *strip = view->chipStrip();
    const QList<QToolButton *> chips = view->chips();
    // Chips wide beside the signs, so that a width holds either chip and the signs but not both.
    for (QToolButton *chip : chips) {
        QFont wide = chip->font();
        wide.setPointSizeF(wide.pointSizeF() * 2);
        chip->setFont(wide);
    }
    // At the lowest minimum there are two tactics: Discovery and Defense Evasion.
    ASSERT_EQ(chips.size(), 2);
    auto *more = view->findChild<QToolButton *>("moreChips");
    ASSERT_NE(more, nullptr);
    // Narrow enough that the two chips do not fit side by side, wide enough for either alone.
    view->resize(300, 700);
    QCoreApplication::processEvents();
    // Grows in 5 px steps from 300 until at least one chip shows, stopping at 1400.
    for (int width = 300; width < 1400 && strip->last() < 0; width += 5) {
        view->resize(width, 700);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(strip->chipsFollow()) << "the chips must not fit, or nothing follows";
    EXPECT_TRUE(showsWholeChips(*strip));
    EXPECT_TRUE(more->isVisible());
    EXPECT_FALSE(chips[1]->isVisibleTo(strip)) << "not cut: hidden";

    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(chips[1]->isVisibleTo(strip));
    EXPECT_TRUE(showsWholeChips(*strip));
    EXPECT_FALSE(more->isVisible()) << "none follows";
    // A turn up over a chip brings the earlier chip back into view and "›" returns.
    turnWheel(chips[1], {0, 120});
    EXPECT_TRUE(chips[0]->isVisibleTo(strip));
    EXPECT_TRUE(more->isVisible());

    // On a focused chip the arrows move the focus along the strip and bring that chip into view.
    chips[0]->setFocus();
    ASSERT_TRUE(chips[0]->hasFocus());
    // Right moves focus to the next chip and scrolls it into view; Right on the last keeps the
    // focus there.
    QTest::keyClick(chips[0], Qt::Key_Right);
    EXPECT_TRUE(chips[1]->hasFocus());
    EXPECT_TRUE(chips[1]->isVisibleTo(strip));
    QTest::keyClick(chips[1], Qt::Key_Right);
    EXPECT_TRUE(chips[1]->hasFocus()) << "the last chip keeps the focus";
    QTest::keyClick(chips[1], Qt::Key_Left);
    EXPECT_TRUE(chips[0]->hasFocus());
    EXPECT_TRUE(chips[0]->isVisibleTo(strip));
    EXPECT_EQ(view->search(), "") << "moving along the strip chooses nothing";

    // A chip shown is clicked where it stands, and filters.
    QTest::mouseClick(chips[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(view->search(), "Discovery");
    EXPECT_TRUE(showsWholeChips(*strip));

    // Wide enough for both, nothing follows.
    view->resize(1600, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip->chipsFollow());
    EXPECT_FALSE(more->isVisible());
    const QList<QToolButton *> all = view->chips();
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [&](QToolButton *chip) { return chip->isVisibleTo(strip); }));
    // and no room is kept for the signs: the chips follow the picker.
    const QWidget *picker = view->minimumPicker()->parentWidget();
    // Distance from the picker's right edge to the strip's left edge; less than a sign's width
    // shows no room is held for a sign.
    const int gap = strip->mapTo(view.get(), QPoint()).x() - picker->mapTo(view.get(), QPoint(picker->width(), 0)).x();
    EXPECT_LT(gap, more->sizeHint().width()) << "room kept for a sign with nothing to bring";
}

TEST(FindingDetailTest, AnEvidenceSummaryCutAtTwoLinesEndsInAnEllipsis)
{
    LoadedStore store;
    const std::string longPath = "/Users/orvik/Library/Application Support/com.example.agent/Caches/"
                                 "very/deep/folder/structure/that/goes/on/and/on/for/quite/a/while/file.plist";
    // Records are numbered in load order, so the long path is record 1 and the short one record 2.
    ASSERT_TRUE(store.load({RecordValue(72, 100).subject(501, 501, 100).path(longPath),
                            RecordValue(72, 101).subject(501, 501, 100).path("/etc/hosts")}));
    Finding finding;
    finding.rule = "Rule";
    finding.recordIDs = {1, 2};
    FindingDetail detail(store, finding);
    // 320 px forces the long summary to wrap past two lines.
    detail.resize(320, 800);
    detail.show();
    QCoreApplication::processEvents();
    const QList<WrappedText *> summaries = detail.findChildren<WrappedText *>(QStringLiteral("evidenceSummary"));
    ASSERT_EQ(summaries.size(), 2);
    const WrappedText *cut = summaries[0];
    // The text keeps the whole summary; only the lines drawn are cut.
    EXPECT_EQ(cut->text(), QString::fromStdString(store.record(1)->detailSummary())) << "the whole summary stays";
    EXPECT_TRUE(cut->isElided());
    ASSERT_EQ(cut->shownLines().size(), 2);
    // The last drawn line ends with the ellipsis character U+2026 and still fits the widget's
    // width.
    EXPECT_TRUE(cut->shownLines()[1].endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(cut->font()).horizontalAdvance(cut->shownLines()[1]), cut->width());
    // The widget is exactly as tall as two lines at its width.
    EXPECT_EQ(cut->height(), cut->heightForWidth(cut->width())) << "two lines tall";
    const WrappedText *whole = summaries[1];
    EXPECT_FALSE(whole->isElided());
    EXPECT_EQ(whole->shownLines(), QStringList{whole->text()});
}

TEST(FindingDetailTest, ListsAtMostTwelveKnownEvidenceRecords)
{
    LoadedStore store;
    std::vector<AuditRecord> records;
    for (int i = 0; i < 20; ++i) records.push_back(RecordValue(72, 100 + i).subject(501, 501, 100).path("/etc/x"));
    ASSERT_TRUE(store.load(std::move(records)));
    Finding finding;
    finding.rule = "Rule";
    finding.summary = "summary";
    std::vector<int64_t> ids;
    // Ids 1 to 20 with 2 replaced by 999, which no loaded record has.
    for (int64_t id = 1; id <= 20; ++id) ids.push_back(id == 2 ? 999 : id);
    finding.recordIDs = ids;
    FindingDetail detail(store, finding);
    // The list stops after the twelfth id and the unknown id takes no row, leaving eleven records.
    EXPECT_EQ(detail.evidenceShown(), (std::vector<int64_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
        << "the unknown id takes no row, and the list stops at the twelfth id";
    // No technique, so no link.
    EXPECT_EQ(detail.techniqueLink(), nullptr);
    QStringList texts;
    texts << shownTexts(&detail);
    // The fact row counts every id, the unknown one included.
    EXPECT_TRUE(texts.contains("20 record(s)"));
    EXPECT_EQ(texts.count("Evidence"), 2) << "the fact row and the heading";

    Finding bare;
    bare.rule = "Bare";
    FindingDetail empty(store, bare);
    texts.clear();
    texts << shownTexts(&empty);
    EXPECT_TRUE(texts.contains("0 record(s)"));
    // A finding with no records gets no evidence heading, but still has the show-records button.
    EXPECT_EQ(texts.count("Evidence"), 1) << "only the fact row, no heading";
    EXPECT_NE(empty.showRecordsButton(), nullptr);
}

} // namespace

namespace {

// A sign that shows is whole and the pointer finds it where it is drawn.
bool reachable(QToolButton *sign, QWidget *window)
{
    // True only when the sign is visible, no narrower than its size hint, and is the topmost
    // widget at its own centre, so nothing covers it.
    const QPoint centre = sign->mapTo(window, sign->rect().center());
    return sign->isVisible() && sign->width() >= sign->sizeHint().width() && window->childAt(centre) == sign;
}

// Four tactics with counts in the thousands' width fit a 1280 px window until a finding is picked:
// the inspector's detail is wider than its placeholder, and the chips no longer all fit. The sign
// then stands whole where it is clicked, and at every width after, and brings the rest into view.
TEST(FindingsChipsTest, TheSignKeepsItsRoomWhenThePaneTakesTheChipsWidth)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    LoadedStore store;
    std::vector<AuditRecord> records;
    // Appends a number of exec records, each with its own pid, and time derived from that pid.
    const auto run = [&](const char *path, std::initializer_list<std::string> args, int times) {
        for (int i = 0; i < times; ++i) {
            const auto pid = uint32_t(100 + records.size());
            records.push_back(RecordValue(execve, 1000 + pid).subject(501, 0, pid).path(path).execArgs(args));
        }
    };
    run("/usr/sbin/systemsetup", {"systemsetup", "-setremotelogin on"}, 56);
    run("/usr/bin/security", {"security", "dump-keychain"}, 34);
    run("/usr/bin/csrutil", {"csrutil", "disable"}, 12);
    run("/usr/bin/curl", {"curl", "http://203.0.113.9/x"}, 7);
    ASSERT_TRUE(store.load(records));
    store.setScreen(Screen::findings);
    MainWindow window(ViewContext{&store, nullptr, nullptr});
    FindingsView *view = showFindings(window, {1280, 800});
    ASSERT_TRUE(view);
    ChipStrip *strip = view->chipStrip();
    auto *earlier = view->findChild<QToolButton *>("earlierChips");
    auto *more = view->findChild<QToolButton *>("moreChips");
    // Premise check: before a finding is picked, the four tactic chips all fit.
    ASSERT_TRUE(waitUntil([&] { return strip->chips().size() == 4 && strip->last() == 3; }))
        << "the four tactics do not all fit before a finding is picked: nothing to test";
    EXPECT_FALSE(more->isVisible());

    QTableView *table = view->table();
    // Clicking a cell selects a finding; the detail is wider than the placeholder and takes width
    // from the strip.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 1)).center());
    ASSERT_TRUE(waitUntil([&] { return view->detail() != nullptr && strip->chipsFollow(); }))
        << "the chips still all fit beside the picked finding: nothing to test";
    // The sign must become whole and clickable, not squeezed or covered.
    ASSERT_TRUE(waitUntil([&] { return reachable(more, &window); }))
        << "the sign is " << more->width() << " px wide, " << more->isVisible();
    std::set<int> seen;
    // Bounded at four clicks; each click must still show only whole chips.
    for (int i = 0; i < 4 && reachable(more, &window); ++i) {
        for (int chip = strip->first(); chip <= strip->last(); ++chip) seen.insert(chip);
        QTest::mouseClick(more, Qt::LeftButton);
        EXPECT_TRUE(showsWholeChips(*strip));
    }
    for (int chip = strip->first(); chip <= strip->last(); ++chip) seen.insert(chip);
    EXPECT_EQ(seen.size(), 4u) << "a tactic the sign never brought";
    EXPECT_FALSE(strip->chipsFollow());

    // Every width from there down to the least: a side with chips hidden has its sign, whole.
    for (int width = 1280; width >= MainWindow::minimumWidth; width -= 7) {
        SCOPED_TRACE(width);
        window.resize(width, 800);
        QCoreApplication::processEvents();
        EXPECT_TRUE(showsWholeChips(*strip));
        EXPECT_TRUE(!strip->chipsPrecede() || reachable(earlier, &window));
        EXPECT_TRUE(!strip->chipsFollow() || reachable(more, &window));
    }
}

} // namespace
