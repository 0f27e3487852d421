/*
 * Tests a processes screen that shows a store's process trail as a tree or a flat list, with
 * search, a root-only switch, menus and a detail pane. The fixture loads seven records, builds the
 * view over the store and attaches model testers that stop the test on any inconsistent model
 * signal. Each test changes something, such as a selection, a search, the mode or a store reload,
 * then calls settle before asserting. Deriving happens on a pool, so asserting without settle
 * would read stale outlines, lists or lineage. The last two tests follow store rebuilds and check
 * that standalone models keep their snapshots alive until cleared.
 */
#include "Views/Processes/ProcessesView.h"

#include "Views/Kit/ContentUnavailable.h"
#include "Views/Records/TextBox.h"
#include "Views/Processes/ProcessDetail.h"
#include "Views/Processes/ProcessModels.h"
#include "support/LoadedStore.h"
#include "support/RecordValue.h"
#include "support/ShownTexts.h"
#include "support/TextFit.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using TestRecords::RecordValue;

namespace {

// Record type numbers handed to RecordValue. The setup uses them for the fork records that carry a
// child PID, the exec records with a path and arguments, and one file read.
constexpr uint16_t forkEvent = 2;
constexpr uint16_t execve = 23;
constexpr uint16_t openRead = 72;

class ProcessesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed locale keeps count labels and number texts equal to the literal strings the
        // tests compare against.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // pid 1 (before the trail) forks zsh (id 2), which forks ssh (id 4) and sudo (id 6, root).
        ASSERT_TRUE(
            store.load({RecordValue(forkEvent, 9).subject(501, 501, 1).arg("child PID", 100),
                        RecordValue(execve, 10).subject(501, 501, 100).path("/bin/zsh").execArgs({"-zsh"}),
                        RecordValue(forkEvent, 11).subject(501, 501, 100).arg("child PID", 200),
                        RecordValue(execve, 12).subject(501, 501, 200).path("/usr/bin/ssh").execArgs({"ssh", "host"}),
                        RecordValue(forkEvent, 13).subject(501, 501, 100).arg("child PID", 300),
                        RecordValue(execve, 14).subject(501, 0, 300).path("/usr/bin/sudo").execArgs({"sudo", "ls"}),
                        RecordValue(openRead, 15).subject(501, 501, 200).path("/etc/hosts")}));
        // Only exec'd processes count: zsh, ssh and sudo give 3, while pid 1, which only forks, is
        // not among them.
        ASSERT_EQ(store.processes().size(), 3u);
        // Only the store is given; the view's other two context pointers stay null in every test
        // here.
        view = std::make_unique<ProcessesView>(ViewContext{&store, nullptr, nullptr});
        view->resize(1200, 700);
        // The testers are attached before the first settle, so they also check the resets and
        // inserts of the initial derivation.
        treeTester = std::make_unique<QAbstractItemModelTester>(view->treeModel(),
                                                                QAbstractItemModelTester::FailureReportingMode::Fatal);
        listTester = std::make_unique<QAbstractItemModelTester>(view->listModel(),
                                                                QAbstractItemModelTester::FailureReportingMode::Fatal);
        settle();
    }

    // The outline, the list and the lineage are derived on the pool: waits until the screen shows
    // the latest ones.
    void settle()
    {
        // All three must be idle at once, because a finished outline can still leave the list or
        // the lineage deriving.
        ASSERT_TRUE(waitUntil(
            [&] { return !view->outlinePending() && !view->listModel()->isDeriving() && !view->lineagePending(); }));
    }

    void selectInTree(int64_t id)
    {
        // An invalid index means the id is absent from the current outline, for example filtered
        // out by a search.
        const QModelIndex index = view->treeModel()->indexOf(id);
        ASSERT_TRUE(index.isValid());
        // Going through the selection model drives the view's own selection handling, as a click
        // would; ClearAndSelect leaves only this row selected.
        view->tree()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    // Reports which id the tree actually highlights, or nothing, so tests can tell the view's
    // remembered selection from what is shown.
    std::optional<int64_t> treeHighlight() const
    {
        const QModelIndexList rows = view->tree()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return view->treeModel()->nodeAt(rows.first())->id;
    }

    std::optional<int64_t> listHighlight() const
    {
        const QModelIndexList rows = view->table()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        // The list is flat, so the row number alone maps to a process through processAt.
        return view->listModel()->processAt(rows.first().row()).id;
    }

    // The inspector's current page is identified by its object name, such as the empty page shown
    // when no process has a detail.
    QWidget *inspectorPage() const { return view->findChild<QStackedWidget *>("processInspector")->currentWidget(); }

    static QAction *action(QMenu *menu, const QString &text)
    {
        // Matches the exact visible text and returns nullptr when no action has it.
        for (QAction *a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    // Members are destroyed in reverse order: the testers go first, then the view, and the store
    // it points to goes last.
    LoadedStore store;
    std::unique_ptr<ProcessesView> view;
    std::unique_ptr<QAbstractItemModelTester> treeTester;
    std::unique_ptr<QAbstractItemModelTester> listTester;
};

TEST_F(ProcessesViewTest, ShowsTheStoreTreeAndCountsTheFlatList)
{
    EXPECT_EQ(view->searchPrompt(), QString::fromUtf8("Image, argument, pid, signing id\u2026"));
    EXPECT_EQ(view->mode(), ProcessesView::Mode::tree);
    // Three processes plus one placeholder node standing for pid 1, whose exec is not in the
    // trail.
    EXPECT_EQ(view->treeModel()->nodeCount(), 4) << "placeholder included";
    const QModelIndex placeholder = view->treeModel()->index(0, 0);
    EXPECT_TRUE(view->treeModel()->nodeAt(placeholder)->isPlaceholder);
    // The placeholder's single child is zsh, whose two children are ssh and sudo.
    EXPECT_EQ(view->treeModel()->rowCount(view->treeModel()->index(0, 0, placeholder)), 2);
    EXPECT_EQ(view->countLabel()->text(), "3 images") << "placeholders never count";

    view->setSearch("ssh");
    settle();
    EXPECT_EQ(view->countLabel()->text(), "1 images");
    // A search keeps the ancestors of each match: ssh, zsh and the placeholder make 3 nodes, yet
    // only ssh counts.
    EXPECT_EQ(view->treeModel()->nodeCount(), 3) << "ssh with its parent and the placeholder";
    view->setSearch("trail");
    settle();
    EXPECT_EQ(view->countLabel()->text(), "0 images");
    // With no match, one node remains in the tree and the count is 0.
    EXPECT_EQ(view->treeModel()->nodeCount(), 1);
    view->setSearch("");
    settle();
    // sudo's record has effective uid 0 (subject 501, 0), so it alone passes the root-only switch,
    // again shown with its ancestors.
    view->rootOnlySwitch()->setChecked(true);
    settle();
    EXPECT_EQ(view->countLabel()->text(), "1 images");
    EXPECT_EQ(view->treeModel()->nodeCount(), 3) << "sudo, its parent and the placeholder";
}

TEST_F(ProcessesViewTest, SelectionSurvivesSearchesAndModeSwitches)
{
    selectInTree(4);
    ASSERT_EQ(view->selection(), 4);
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->process().id, 4);

    view->setSearch("sudo");
    settle();
    // The "sudo" search hides ssh (id 4) from the tree, while the view still reports it as
    // selected.
    EXPECT_FALSE(view->treeModel()->indexOf(4).isValid());
    EXPECT_EQ(view->selection(), 4) << "a hidden row keeps its selection";
    ASSERT_NE(view->detail(), nullptr) << "the detail is looked up among all processes";
    view->setSearch("");
    settle();
    EXPECT_EQ(treeHighlight(), 4) << "and shows it again when the row comes back";

    view->setMode(ProcessesView::Mode::list);
    // List mode swaps the stacked widget that holds the table to show the table itself.
    EXPECT_EQ(qobject_cast<QStackedWidget *>(view->table()->parentWidget())->currentWidget(), view->table());
    EXPECT_EQ(listHighlight(), 4);
    // rowOf turns process id 6 (sudo) into its list row before selecting it.
    view->table()->selectRow(view->listModel()->rowOf(6));
    EXPECT_EQ(view->selection(), 6);
    view->modeButton(ProcessesView::Mode::tree)->click();
    settle();
    EXPECT_EQ(view->mode(), ProcessesView::Mode::tree);
    // The selection is kept by process id, so sudo is highlighted again after switching back to
    // the tree.
    EXPECT_EQ(treeHighlight(), 6);

    // A placeholder is selectable in the tree but has no detail.
    selectInTree(view->treeModel()->nodeAt(view->treeModel()->index(0, 0))->id);
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_EQ(inspectorPage()->objectName(), "noProcessSelected");
}

TEST_F(ProcessesViewTest, MenusDrillDownAndCopy)
{
    // Processes are held in load order, so index 1 is ssh, whose exec is record 4.
    const ProcessNode &ssh = store.processes()[1];
    ASSERT_EQ(ssh.id, 4);
    QMenu *menu = view->processMenu(ssh);
    QStringList titles;
    for (QAction *a : menu->actions()) titles << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (QStringList{"Show Events for This Process", "Show Exec Record", "-", "Copy Command Line"}));

    action(menu, "Copy Command Line")->trigger();
    // The command line joins the exec arguments with a blank: {"ssh", "host"} gives "ssh host".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ssh host");

    action(menu, "Show Exec Record")->trigger();
    EXPECT_EQ(store.screen(), Screen::events);
    // Showing the exec record switches the store to the events screen, filtered to record id 4
    // alone, with that record selected.
    EXPECT_EQ(store.filter().recordIDs, (std::optional<std::unordered_set<int64_t>>{{4}}));
    EXPECT_EQ(store.filter().label, "exec of ssh");
    EXPECT_EQ(store.selectedRecordID(), 4);

    store.setScreen(Screen::processes);
    action(menu, "Show Events for This Process")->trigger();
    EXPECT_EQ(store.screen(), Screen::events);
    EXPECT_EQ(store.filter().pid, 200u);
    // The filter starts at 12.0, the time of ssh's exec record, and is keyed on its pid 200.
    EXPECT_EQ(store.filter().start, 12.0);
    EXPECT_EQ(store.filter().label, "ssh (pid 200)");

    // The placeholder's menu still offers every item.
    const ProcessNode *placeholder = view->treeModel()->nodeAt(view->treeModel()->index(0, 0));
    // A placeholder has no exec, yet its menu keeps the same four entries.
    EXPECT_EQ(view->processMenu(*placeholder)->actions().size(), 4);
    // A list row whose process the store no longer holds has an empty menu.
    EXPECT_TRUE(view->contextMenuForListRow(99)->actions().isEmpty());
    EXPECT_EQ(view->contextMenuForListRow(0)->actions().size(), 4);
}

TEST_F(ProcessesViewTest, DetailShowsFactsLineageAndActions)
{
    selectInTree(4);
    settle();
    ProcessDetail *detail = view->detail();
    ASSERT_NE(detail, nullptr);
    // The lineage lists the exec'd ancestors down to the selected process: zsh, then ssh in bold.
    ASSERT_EQ(detail->lineageNames().size(), 2);
    EXPECT_EQ(detail->lineageNames()[0]->text(), "zsh");
    EXPECT_FALSE(detail->lineageNames()[0]->font().bold());
    EXPECT_EQ(detail->lineageNames()[1]->text(), "ssh");
    EXPECT_TRUE(detail->lineageNames()[1]->font().bold());
    EXPECT_NE(detail->findChild<QLabel *>("lineageHeading"), nullptr);

    QStringList facts;
    facts << shownTexts(detail);
    // Parent PID 100 comes from zsh's fork record, and "Other events" is 1 for the read of
    // /etc/hosts by pid 200.
    for (const char *expected : {"Parent PID", "100", "Other events", "1", "not observed", "not recorded"})
        EXPECT_TRUE(facts.contains(QString::fromUtf8(expected))) << expected;
    // No record ends ssh in this trail, so there is no exit status fact.
    EXPECT_FALSE(facts.contains("Exit status"));

    detail->commandLineBox()->copyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ssh host");
    // The detail's buttons and copy action reach the same store calls as the menu items checked in
    // the previous test.
    detail->execRecordButton()->click();
    EXPECT_EQ(store.filter().label, "exec of ssh");
    EXPECT_EQ(store.selectedRecordID(), 4);
    store.setScreen(Screen::processes);
    view->detail()->showEventsButton()->click();
    EXPECT_EQ(store.filter().pid, 200u);
    EXPECT_EQ(store.screen(), Screen::events);

    // zsh's parent is pid 1, which the trail never executed: no lineage.
    selectInTree(2);
    settle();
    EXPECT_TRUE(view->detail()->lineageNames().isEmpty());
    EXPECT_EQ(view->detail()->findChild<QLabel *>("lineageHeading"), nullptr);
}

// A name and a path without a blank, far wider than the pane, break inside their words, and the
// lineage line of that name is cut with its whole text in its tooltip: the pane's content stays as
// wide as the pane.
TEST_F(ProcessesViewTest, DetailFitsANameAndAPathWiderThanThePane)
{
    // The image path is 5 + 250 + 1 + 150 = 406 characters with no blank in it.
    const std::string name(150, 'n');
    const std::string path = "/opt/" + std::string(250, 'p') + "/" + name;
    // The load adds to the trail: zsh (pid 100) forks pid 400, so the new process's lineage is zsh
    // and then itself.
    ASSERT_TRUE(store.load({RecordValue(forkEvent, 19).subject(501, 501, 100).arg("child PID", 400),
                            RecordValue(execve, 20).subject(501, 501, 400).path(path).execArgs({name})}));
    settle();
    // The view must be shown so that real widths are laid out.
    view->show();
    for (const ProcessNode &process : store.processes())
        if (process.pid == 400) selectInTree(process.id);
    settle();
    ProcessDetail *detail = view->detail();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->process().image, path);
    ASSERT_EQ(detail->lineageNames().size(), 2);
    const QLabel *cut = detail->lineageNames()[1];
    // Laid out at the pane's width: the line as wide as the command line's box.
    ASSERT_TRUE(waitUntil([&] {
        // Layout runs after showing, so the test waits until the lineage line has the same width
        // as the command line box.
        return cut->parentWidget()->isVisible() && cut->parentWidget()->width() == detail->commandLineBox()->width();
    }));
    EXPECT_LE(detail->widget()->width(), detail->viewport()->width());
    // clipped lists any text in the detail that does not fit its widget; its joined list is
    // printed on failure.
    EXPECT_TRUE(TextFit::clipped(detail).isEmpty()) << TextFit::clipped(detail).join("; ").toStdString();

    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    // The tooltip and the accessible name carry the full line: the indent for depth 1, the name
    // and the pid in parentheses.
    const QString whole = lineageIndent(1) + QString::fromStdString(name) + QStringLiteral(" (400)");
    EXPECT_EQ(cut->parentWidget()->toolTip(), whole);
    EXPECT_EQ(cut->parentWidget()->accessibleName(), whole);
    EXPECT_TRUE(detail->lineageNames()[0]->parentWidget()->toolTip().isEmpty()) << "zsh's line is whole";
}

} // namespace

namespace {

TEST_F(ProcessesViewTest, FollowsAStoreRebuildInBothPresentations)
{
    selectInTree(4);
    // The rebuild replaces the lists the models borrow; both must be rebuilt over the new ones.
    ASSERT_TRUE(store.load({RecordValue(execve, 20).subject(501, 501, 400).path("/bin/cat").execArgs({"cat", "x"})}));
    settle();
    EXPECT_EQ(view->countLabel()->text(), "4 images");
    EXPECT_TRUE(view->treeModel()->indexOf(4).isValid());
    EXPECT_EQ(treeHighlight(), 4);
    EXPECT_EQ(view->treeModel()->data(view->treeModel()->indexOf(4)).toString(), "ssh");
    view->setMode(ProcessesView::Mode::list);
    ASSERT_TRUE(store.load({RecordValue(execve, 21).subject(501, 501, 401).path("/bin/echo").execArgs({"echo"})}));
    settle();
    // echo makes the fifth row, and the list highlight still follows id 4.
    EXPECT_EQ(view->listModel()->rowCount(), 5);
    EXPECT_EQ(listHighlight(), 4);
    // A rebuild that keeps every process id announces no process change, yet replaces the lists.
    ASSERT_TRUE(store.load({RecordValue(openRead, 22).subject(501, 501, 200).path("/etc/passwd")}));
    settle();
    const int sshRow = view->listModel()->rowOf(4);
    ASSERT_GE(sshRow, 0);
    // The new read by pid 200 gives ssh a second event. "2" proves the list was rebuilt over the
    // new lists even though no process change was announced.
    EXPECT_EQ(view->listModel()->data(view->listModel()->index(sshRow, ProcessListModel::eventsColumn)).toString(), "2");
    // closeAll empties the store in the background, so the test waits for the processes to
    // disappear.
    store.closeAll();
    EXPECT_TRUE(waitUntil([&] { return store.processes().empty(); }));
    settle();
    EXPECT_EQ(view->listModel()->rowCount(), 0);
    EXPECT_EQ(view->countLabel()->text(), "0 images");
}

TEST_F(ProcessesViewTest, ModelsKeepTheirProcessesThroughAStoreRebuild)
{
    // Models nobody resets: whatever the store does, their nodes must stay theirs to read.
    ProcessListModel list;
    ProcessTreeModel tree;
    QAbstractItemModelTester listChecks(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester treeChecks(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // setProcesses derives its rows on the pool, hence the wait; the tree receives an outline that
    // was already computed.
    list.setProcesses(store.processesSnapshot(), ProcessRows::ProcessFilter());
    ASSERT_TRUE(waitUntil([&] { return !list.isDeriving(); }));
    tree.setOutline(ProcessRows::outline(store.processTreeSnapshot(), ProcessRows::ProcessFilter()));
    // Weak pointers watch the snapshots without keeping them alive, so expiry shows who still
    // holds them.
    const std::weak_ptr<const std::vector<ProcessNode>> listHeld = store.processesSnapshot();
    const std::weak_ptr<const ProcessTree> treeHeld = store.processTreeSnapshot();
    const int sshRow = list.rowOf(4);
    ASSERT_GE(sshRow, 0);

    ASSERT_TRUE(store.load({RecordValue(execve, 20).subject(501, 501, 400).path("/bin/cat").execArgs({"cat", "x"})}));
    store.closeAll();
    ASSERT_TRUE(waitUntil([&] { return store.processes().empty(); }));
    // Settling lets the view's own models drop the old snapshot, so only these two standalone
    // models can still keep it.
    settle(); // the screen's own models let go of the old analysis
    EXPECT_FALSE(listHeld.expired()) << "the list model holds its snapshot";
    EXPECT_FALSE(treeHeld.expired()) << "the tree model holds its snapshot";
    // The old snapshot still gives 3 rows, with ssh at the same row, even though the store has
    // since gone to four processes and then none.
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.processAt(sshRow).id, 4);
    EXPECT_EQ(list.data(list.index(sshRow, ProcessListModel::commandLineColumn)).toString(), "ssh host");
    EXPECT_EQ(tree.data(tree.indexOf(4)).toString(), "ssh");

    list.clear();
    tree.clear();
    // Once the list model clears, nothing holds the old process list any more.
    EXPECT_TRUE(listHeld.expired()) << "cleared, nothing keeps the old analysis";
}

} // namespace
