/*
 * Tests the process screens' pure helpers and their Qt models. It covers ProcessFilter's include
 * test, the outline (a filtered tree that keeps matches and their ancestors), sorting and
 * filtering of the flat list, ancestry chains, row texts and icons, and fitting user texts to a
 * width. It also covers the list and tree models and the row delegate's painting. Records are made
 * in memory with execRecord and forkRecord, then turned into a ProcessTree by ProcessGraph::build;
 * node() takes the one process of a lone exec. shape() prints an outline as text, so a whole
 * filtered tree can be compared as one string.
 */
#include "Views/Processes/ProcessDetail.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessRow.h"
#include "Views/Processes/ProcessRows.h"

#include "Engine/BSM/UserResolver.h"
#include "Engine/Record/RecordBuilder.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/TableTime.h"
#include "support/QtTestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace ProcessRows;

namespace {

constexpr uint16_t execve = 23, forkEvent = 2;

// The audit user is always 501; only the effective user varies between tests.
SubjectInfo subject(uint32_t pid, uint32_t euid = 501)
{
    SubjectInfo s;
    s.auid = 501;
    s.euid = euid;
    s.pid = pid;
    return s;
}

// The exec of `image` as record `id` in `pid`, at time `id`, signed as `signingID` when given.
AuditRecord execRecord(int64_t id, uint32_t pid, const std::string &image, std::vector<std::string> args = {},
                       uint32_t euid = 501, std::optional<std::string> signingID = std::nullopt)
{
    // The time equals the id, so record order follows id order. A signing identity is attached
    // only when signingID is given.
    RecordContent exec;
    exec.id = id;
    exec.event = execve;
    exec.time = double(id);
    exec.subject = subject(pid, euid);
    exec.paths = {image};
    exec.execArgs = std::move(args);
    if (signingID)
        exec.identity = SigningIdentity{.signerType = 1, .signingID = *signingID, .teamID = "", .cdhash = ""};
    return exec.record();
}

// `parent` forks `child` just before the child's exec with id `id`.
AuditRecord forkRecord(int64_t id, uint32_t parent, uint32_t child)
{
    // The fork sits half a second before the exec with the same id, so it sorts first. Its return
    // value carries the child's pid, which links parent to child.
    RecordContent fork;
    fork.id = 1000 + id;
    fork.event = forkEvent;
    fork.time = double(id) - 0.5;
    fork.subject = subject(parent);
    fork.returnValue = child;
    return fork.record();
}

ProcessTreeSnapshot treeOf(std::vector<AuditRecord> records)
{
    // ProcessGraph::build turns the records into one shared, immutable tree.
    return std::make_shared<const ProcessTree>(ProcessGraph::build(records));
}

// A process as its exec makes it, on its own.
ProcessNode node(int64_t id, uint32_t pid, const std::string &image, std::vector<std::string> args = {},
                 uint32_t euid = 501, std::optional<std::string> signingID = std::nullopt)
{
    // at(0) throws if the lone exec produced no process.
    return treeOf({execRecord(id, pid, image, std::move(args), euid, std::move(signingID))})->processes.at(0);
}

std::vector<int64_t> ids(const std::vector<ProcessNode> &nodes)
{
    std::vector<int64_t> out;
    for (const ProcessNode &n : nodes) out.push_back(n.id);
    return out;
}

// The outline as text: ids, kept children in brackets, placeholders as "P" and their id.
std::string shape(const ProcessOutline &outline, int32_t first, int32_t count)
{
    std::string out;
    for (int32_t at = first; at < first + count; ++at) {
        const ProcessOutline::Row &row = outline.rows[size_t(at)];
        const ProcessNode &n = outline.node(row);
        if (!out.empty()) out += ' ';
        out += (n.isPlaceholder ? "P" : "") + std::to_string(n.id);
        if (row.childCount) out += "[" + shape(outline, row.firstChild, row.childCount) + "]";
    }
    return out;
}

std::string shape(const OutlineSnapshot &outline)
{
    // Roots occupy the first rootCount rows.
    return shape(*outline, 0, outline->rootCount);
}

TEST(ProcessRowsTest, IncludeTestsRootOnlyThenTextsThenExactPid)
{
    ProcessNode ssh = node(1, 123, "/usr/bin/SSH", {"ssh", "-l", "admin", "host"});
    const ProcessNode signer = node(2, 1234, "/bin/ls", {}, 501, "com.apple.ls123");
    const ProcessNode root = node(3, 77, "/sbin/launchd", {}, 0);
    ProcessNode placeholder = node(-5, 5, "pid 5 (started before trail)", {}, unsetID);
    placeholder.isPlaceholder = true;
    const ProcessNode other = node(4, 1234, "/bin/cat");

    struct Case {
        const char *name;
        const ProcessNode &process;
        QString search;
        bool rootOnly;
        bool expected;
    };
    // Search text is matched against the image, the command line and the signing id, ignoring case
    // and keeping leading blanks. A pid matches only when it equals the whole search. Root only
    // requires effective user 0, which a placeholder never passes. Both tests must pass together.
    const Case cases[] = {
        {"empty search passes", ssh, "", false, true},
        {"image ignoring case", ssh, "ssh", false, true},
        {"command line with a leading blank", ssh, " admin", false, true},
        {"a leading blank is kept", ssh, " ssh", false, false},
        {"pid equal to the whole search", ssh, "123", false, true},
        {"pid is not searched by containment", signer, "123", false, true /* through its signing id */},
        {"pid 1234 is not found by 123", other, "123", false, false},
        {"the whole pid", other, "1234", false, true},
        {"signing id", signer, "APPLE.LS", false, true},
        {"no signing id, no match", ssh, "apple", false, false},
        {"root only drops others", ssh, "", true, false},
        {"root only keeps root", root, "", true, true},
        {"both must pass", root, "launchd", true, true},
        {"both must pass, search fails", root, "ssh", true, false},
        {"placeholders match through their image", placeholder, "trail", false, true},
        {"placeholders never pass root only", placeholder, "trail", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(include(c.process, ProcessFilter(c.search, c.rootOnly)), c.expected) << c.name;
}

TEST(ProcessRowsTest, OutlineKeepsMatchesAndTheirAncestors)
{
    // placeholder for pid 1 > shell(10) > [grep(11), tool(12) > [ssh(13)]], and a second root launchd(20).
    const ProcessTreeSnapshot tree = treeOf(
        {forkRecord(10, 1, 10), execRecord(10, 10, "/bin/zsh"), forkRecord(11, 10, 11),
         execRecord(11, 11, "/usr/bin/grep"), forkRecord(12, 10, 12), execRecord(12, 12, "/usr/bin/tool"),
         forkRecord(13, 12, 13), execRecord(13, 13, "/usr/bin/ssh"), execRecord(20, 20, "/sbin/launchd", {}, 0),
         forkRecord(21, 20, 21), execRecord(21, 21, "/usr/bin/ssh-agent")});
    // The placeholder stands for pid 1, the parent of the shell that started before the trail.
    EXPECT_EQ(shape(outline(tree, ProcessFilter())), "P-2[10[11 12[13]]] 20[21]") << "unfiltered: the whole tree";

    // A grandchild match brings its chain; the parent's other child is dropped.
    EXPECT_EQ(shape(outline(tree, ProcessFilter("/usr/bin/ssh"))), "P-2[10[12[13]]] 20[21]");
    // A match whose children do not match is a leaf, drawn as one.
    const OutlineSnapshot shell = outline(tree, ProcessFilter("zsh"));
    // The shell matches but none of its children do, so it is kept alone as a leaf.
    EXPECT_EQ(shape(shell), "P-2[10]");
    // The icon still reflects the children the process has in the full tree, not in the outline.
    EXPECT_EQ(ProcessRow::icon(shell->node(shell->rows[1])), "terminal.fill") << "the node has children in the tree";
    // Root only: launchd alone; a placeholder never passes by itself.
    EXPECT_EQ(shape(outline(tree, ProcessFilter("", true))), "20");
    // "trail" matches every placeholder, without its non-matching descendants.
    EXPECT_EQ(shape(outline(tree, ProcessFilter("trail"))), "P-2");
    // No match at all gives an outline with no rows.
    EXPECT_EQ(shape(outline(tree, ProcessFilter("nothing"))), "");

    // Rows are found by id, and know their place.
    const OutlineSnapshot all = outline(tree, ProcessFilter());
    const std::optional<int32_t> ssh = all->rowOf(13);
    ASSERT_TRUE(ssh);
    // A row's parent field is an index into rows; this one leads to tool, id 12.
    EXPECT_EQ(all->node(all->rows[size_t(all->rows[size_t(*ssh)].parent)]).id, 12);
    // A row's row field is its place among its siblings: tool is the shell's second child.
    EXPECT_EQ(all->rows[size_t(*all->rowOf(12))].row, 1) << "second child of the shell";
    EXPECT_FALSE(all->rowOf(99));
    // A process cut out by the filter has no row.
    EXPECT_FALSE(outline(tree, ProcessFilter("grep"))->rowOf(13));
}

// The outline of a big tree is derived with the filter's tests side by side: it must equal the
// one of a plain walk, whatever the number of threads.
TEST(ProcessRowsTest, OutlineOfAManyNodeTree)
{
    std::vector<AuditRecord> records;
    for (uint32_t pid = 2; pid < 20000; ++pid) {
        // Each pid hangs under pid / 3, and pids 2 to 5 go under pid 1. For example, pid 7 is a
        // child of 2, and pid 21 a child of 7. This gives a tree of nearly 20,000 processes
        // several levels deep.
        const uint32_t parent = pid / 3 < 2 ? 1 : pid / 3;
        records.push_back(forkRecord(pid, parent, pid));
        // Every seventh pid runs ssh and every fifth runs as root. The filter below therefore
        // matches multiples of 35, such as 35 and 70.
        records.push_back(execRecord(pid, pid, pid % 7 ? "/bin/sh" : "/usr/bin/ssh", {}, pid % 5 ? 501 : 0));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const AuditRecord &a, const AuditRecord &b) { return a.time < b.time; });
    const ProcessTreeSnapshot tree = treeOf(records);
    const ProcessFilter filter("ssh", true);
    std::set<int64_t> expected;
    for (const ProcessNode &n : tree->processes) {
        if (!filter.include(n)) continue;
        // Each match and all of its ancestors up to the root must appear; ProcessNode::none ends
        // the walk.
        for (uint32_t at = *tree->position(n.id); at != ProcessNode::none; at = tree->node(at).parent)
            expected.insert(tree->node(at).id);
    }
    const OutlineSnapshot kept = outline(tree, filter);
    std::set<int64_t> shown;
    for (const ProcessOutline::Row &row : kept->rows) shown.insert(kept->node(row).id);
    EXPECT_EQ(shown, expected);
    // Matching sizes show that no process appears in two rows.
    EXPECT_EQ(kept->rows.size(), expected.size());
}

TEST(ProcessRowsTest, ListRowsFilterAndSortByNaturalKeys)
{
    // Pids 300, 20 and 1000, effective users 501, 0 and 89, and event counts set below. The sorts
    // return indexes into this vector.
    std::vector<ProcessNode> processes = {node(1, 300, "/b/Zeta", {"zeta", "-x"}, 501), node(2, 20, "/a/alpha", {}, 0),
                                          node(3, 1000, "/a/Beta", {"beta"}, 89)};
    processes[0].eventCount = 12345;
    processes[1].eventCount = 7;
    processes[2].eventCount = 99;
    const auto sorted = [&](SortKey key, bool ascending, QString search = {}) {
        return listRows(processes, ProcessFilter(search), {key, ascending});
    };
    EXPECT_EQ(sorted(SortKey::start, true), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(sorted(SortKey::start, false), (std::vector<uint32_t>{2, 1, 0}));
    // Numeric order gives 20, 300, 1000; sorting as text would put "1000" first.
    EXPECT_EQ(sorted(SortKey::pid, true), (std::vector<uint32_t>{1, 0, 2})) << "numerically";
    EXPECT_EQ(sorted(SortKey::user, true), (std::vector<uint32_t>{1, 2, 0})) << "by euid, not by name";
    // The full image path is compared by code point. "/a/Beta" comes before "/a/alpha" because 'B'
    // < 'a', and both come before "/b/Zeta".
    EXPECT_EQ(sorted(SortKey::image, true), (std::vector<uint32_t>{2, 1, 0})) << "code point: B before a";
    // alpha has no arguments, so its command line is its image "/a/alpha", and '/' sorts before
    // 'b' and 'z'.
    EXPECT_EQ(sorted(SortKey::commandLine, true), (std::vector<uint32_t>{1, 2, 0})) << "/a/alpha, beta, zeta -x";
    // Descending event counts are 12,345, 99 and 7.
    EXPECT_EQ(sorted(SortKey::eventCount, false), (std::vector<uint32_t>{0, 2, 1}));
    // "a/" is found only in the two images under /a/.
    EXPECT_EQ(sorted(SortKey::start, true, "a/"), (std::vector<uint32_t>{1, 2}));
}

TEST(ProcessRowsTest, AncestryTakesTheLastQualifyingParent)
{
    // The child is always id 1000 with pid 999; only its parent pid and start vary.
    const auto child = [](uint32_t ppid, double start) {
        ProcessNode n = node(1000, 999, "/bin/child");
        n.ppid = ppid;
        n.start = start;
        return n;
    };
    // Parents of pid 50: an early exec, a later one (taken), a failed one and one after the child.
    std::vector<ProcessNode> processes = {node(1, 50, "/bin/early"), node(2, 50, "/bin/later"),
                                          node(3, 50, "/bin/failed"), node(9, 50, "/bin/after")};
    processes[0].start = 1;
    processes[1].start = 5;
    processes[2].start = 6;
    processes[2].succeeded = false;
    processes[3].start = 20;
    // The parent is the last successful process with the child's ppid that started no later than
    // the child. At start 10 that is id 2 (start 5): id 3 failed, and id 9 started at 20.
    EXPECT_EQ(ids(ancestry(child(50, 10), processes)), (std::vector<int64_t>{2, 1000}));
    EXPECT_EQ(ids(ancestry(child(50, 5), processes)), (std::vector<int64_t>{2, 1000})) << "an equal start qualifies";
    EXPECT_EQ(ids(ancestry(child(50, 3), processes)), (std::vector<int64_t>{1, 1000}));
    EXPECT_EQ(ids(ancestry(child(51, 10), processes)), (std::vector<int64_t>{1000})) << "unknown parent";
    ProcessNode orphan = child(50, 10);
    orphan.ppid.reset();
    EXPECT_EQ(ids(ancestry(orphan, processes)), (std::vector<int64_t>{1000})) << "no ppid";

    // A process never is its own parent, even when it names its own pid.
    ProcessNode self = node(7, 70, "/bin/self");
    self.ppid = 70;
    // The node's own entry is skipped when looking up its parent, so the chain holds only itself.
    EXPECT_EQ(ids(ancestry(self, {self})), (std::vector<int64_t>{7}));

    // Forty known ancestors: the 32 nearest and the process.
    std::vector<ProcessNode> chain;
    // Forty-one processes, each the parent of the next.
    for (int i = 0; i < 41; ++i) {
        ProcessNode n = node(i + 1, uint32_t(100 + i), "/bin/p");
        if (i > 0) n.ppid = uint32_t(100 + i - 1);
        chain.push_back(n);
    }
    const std::vector<ProcessNode> lineage = ancestry(chain.back(), chain);
    ASSERT_EQ(lineage.size(), 33u);
    // Of the 40 ancestors, only the 32 nearest are kept. 41 − 32 = 9, so the chain starts at id 9.
    EXPECT_EQ(lineage.front().id, 9) << "the 8 oldest are not shown";
    EXPECT_EQ(lineage.back().id, 41);

    // Two processes naming each other: the step limit ends the walk.
    ProcessNode a = node(1, 1, "/bin/a"), b = node(2, 2, "/bin/b");
    a.ppid = 2;
    b.ppid = 1;
    a.start = b.start = 0;
    // a and b name each other as parent. The walk stops after ancestryStepLimit steps, giving that
    // many ancestors plus the process itself.
    EXPECT_EQ(ancestry(a, {a, b}).size(), size_t(ancestryStepLimit + 1));
}

TEST(ProcessRowsTest, RowTextsIconsAndLineageIndents)
{
    ProcessNode placeholder = node(-1, 1, "pid 1 (started before trail)", {}, 0);
    placeholder.isPlaceholder = true;
    ProcessNode tmpRoot = node(1, 2, "/tmp/x", {}, 0);
    ProcessNode root = node(2, 3, "/usr/bin/sudo", {"sudo"}, 0);
    const ProcessNode parent =
        treeOf({execRecord(3, 4, "/bin/zsh"), forkRecord(4, 4, 5), execRecord(4, 5, "/bin/ls")})->processes.at(0);
    ProcessNode leaf = node(5, 6, "/bin/ls", {"ls", "-l", "/Users/x y"});

    EXPECT_EQ(ProcessRow::icon(placeholder), "questionmark.square.dashed");
    // The /tmp location decides the icon and its orange colour, even though the process runs as
    // root.
    EXPECT_EQ(ProcessRow::icon(tmpRoot), "exclamationmark.triangle.fill") << "location before root";
    EXPECT_EQ(ProcessRow::iconColor(tmpRoot), QColor(Style::orange()));
    EXPECT_EQ(ProcessRow::icon(root), "bolt.shield");
    EXPECT_EQ(ProcessRow::icon(parent), "terminal.fill");
    EXPECT_EQ(ProcessRow::icon(leaf), "terminal");

    // The first argument is dropped, and the rest are joined with spaces as they are, without
    // quoting.
    EXPECT_EQ(ProcessRow::argumentText(leaf), "-l /Users/x y");
    EXPECT_EQ(ProcessRow::argumentText(root), "") << "a single argument shows nothing";
    EXPECT_EQ(fileName(placeholder), "pid 1 (started before trail)");
    EXPECT_EQ(execRecordLabel(node(9, 9, "/usr/bin/ssh")), "exec of ssh");

    EXPECT_EQ(lineageIndent(0), "");
    // Each level adds two spaces before the corner mark, so deeper lines shift right.
    EXPECT_EQ(lineageIndent(1), QString::fromUtf8("  \u2514 "));
    EXPECT_EQ(lineageIndent(2), QString::fromUtf8("    \u2514 "));
}

TEST(ProcessRowsTest, UserTextShowsTheAuditUserOnlyWhenKnownAndDifferent)
{
    UserResolver users;
    users.seed(501, "orvik");
    users.seed(0, "root");
    users.seed(4242, std::nullopt);
    struct Case {
        uint32_t auid, euid;
        const char *audit, *effective;
        bool root;
    };
    // The audit user is shown only when it is set and differs from the effective user. An id with
    // no name shows as its number. An unset effective user shows an em dash, and only euid 0
    // counts as root.
    const Case cases[] = {{501, 0, "orvik", "root", true},     {unsetID, 0, "", "root", true},
                          {501, 501, "", "orvik", false},      {4242, 501, "4242", "orvik", false},
                          {501, 4242, "orvik", "4242", false}, {unsetID, unsetID, "", "\u2014", false}};
    for (const Case &c : cases) {
        const UserText::Texts texts = UserText::texts(c.auid, c.euid, users);
        EXPECT_EQ(texts.audit, QString::fromUtf8(c.audit)) << c.auid << " " << c.euid;
        EXPECT_EQ(texts.effective, QString::fromUtf8(c.effective)) << c.auid << " " << c.euid;
        EXPECT_EQ(texts.effectiveIsRoot, c.root);
    }
}

// Narrowed, a process line's user gives up its audit user first, then the arrow with it; the
// effective user, which marks a process running as root, is cut last.
TEST(ProcessRowsTest, UserTextGivesUpTheAuditUserBeforeTheEffectiveUser)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // The fields are the audit text, the effective text and whether the effective user is root.
    const UserText::Texts texts{QStringLiteral("1234567890"), QStringLiteral("root"), true};
    const int whole = UserText::width(font, texts);
    // This is the whole width less the audit text. The "audit cut" case adds back room for "12…",
    // so the audit is shortened to fit. One pixel less than this width leaves no room even for the
    // arrow, so it goes with the audit.
    const int withoutAudit = whole - metrics.horizontalAdvance(texts.audit);
    const QString ellipsis = QString(QChar(0x2026));
    struct Case {
        const char *name;
        int width;
        bool auditShown, auditWhole;
        const char *effective;
    } cases[] = {
        {"whole", whole, true, true, "root"},
        {"audit cut", withoutAudit + metrics.horizontalAdvance(QStringLiteral("12") + ellipsis), true, false, "root"},
        {"audit left out", withoutAudit - 1, false, false, "root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UserText::Texts shown = UserText::fitted(font, texts, c.width);
        EXPECT_EQ(!shown.audit.isEmpty(), c.auditShown) << shown.audit.toStdString();
        EXPECT_EQ(shown.audit == texts.audit, c.auditWhole) << shown.audit.toStdString();
        EXPECT_EQ(shown.effective, QString::fromUtf8(c.effective));
        EXPECT_LE(UserText::width(font, shown), c.width);
    }
    // At the width of "ro", the audit is gone and the effective user itself is cut with an
    // ellipsis.
    const UserText::Texts narrow = UserText::fitted(font, texts, metrics.horizontalAdvance(QStringLiteral("ro")));
    EXPECT_TRUE(narrow.audit.isEmpty());
    EXPECT_TRUE(narrow.effective.endsWith(ellipsis)) << narrow.effective.toStdString();
}

} // namespace

namespace {

TEST(ProcessModelsTest, ListCellsShowCountsIdsAndFallbacks)
{
    // Sets the locale so the event count is grouped as "12,345".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<ProcessNode> processes = {node(1, 4321, "/usr/bin/true"),
                                          node(2, 7, "/bin/echo", {"echo", "hi"}, 501, "com.apple.echo")};
    processes[0].eventCount = 12345;
    processes[1].ppid = 4321;
    ProcessListModel model;
    // The tester checks the model's contract on every change and stops the test at the first
    // violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setProcesses(std::make_shared<const std::vector<ProcessNode>>(processes), ProcessFilter());
    // Rows are built off the main thread, so the model is empty until isDeriving turns false.
    EXPECT_EQ(model.rowCount(), 0) << "the list is made on the pool";
    ASSERT_TRUE(waitUntil([&] { return !model.isDeriving(); }));
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
    EXPECT_EQ(cell(0, ProcessListModel::eventsColumn), "12,345") << "grouped, as every count is";
    EXPECT_EQ(cell(0, ProcessListModel::pidColumn), "4321");
    // A missing parent pid and a missing signing id both show an em dash.
    EXPECT_EQ(cell(0, ProcessListModel::ppidColumn), QString::fromUtf8("\u2014"));
    EXPECT_EQ(cell(0, ProcessListModel::signingIDColumn), QString::fromUtf8("\u2014"));
    EXPECT_EQ(cell(0, ProcessListModel::commandLineColumn), "/usr/bin/true") << "the image without arguments";
    EXPECT_EQ(cell(1, ProcessListModel::ppidColumn), "4321");
    EXPECT_EQ(cell(1, ProcessListModel::signingIDColumn), "com.apple.echo");
    EXPECT_EQ(cell(1, ProcessListModel::commandLineColumn), "echo hi");
    EXPECT_EQ(model.data(model.index(1, ProcessListModel::commandLineColumn), Qt::ToolTipRole).toString(), "echo hi");
    EXPECT_EQ(model.headerData(ProcessListModel::commandLineColumn, Qt::Horizontal).toString(), "Command line");

    model.sort(ProcessListModel::signingIDColumn);
    // The signing-id column has no sort key, so sorting on it leaves the order on start.
    EXPECT_EQ(model.sortOrder().key, SortKey::start) << "a column without a key does not sort";
}

TEST(ProcessModelsTest, TreeModelWalksTheOutline)
{
    // launchd(1) > [zsh(2) > [ls(3), cat(4)], ssh(5)], and sh(6).
    const ProcessTreeSnapshot tree = treeOf(
        {execRecord(1, 1, "/sbin/launchd"), forkRecord(2, 1, 2), execRecord(2, 2, "/bin/zsh"), forkRecord(3, 2, 3),
         execRecord(3, 3, "/bin/ls"), forkRecord(4, 2, 4), execRecord(4, 4, "/bin/cat"), forkRecord(5, 1, 5),
         execRecord(5, 5, "/usr/bin/ssh"), execRecord(6, 6, "/bin/sh")});
    ProcessTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setOutline(outline(tree, ProcessFilter()));
    // Six processes under two roots: launchd and sh.
    EXPECT_EQ(model.nodeCount(), 6);
    EXPECT_EQ(model.rowCount(), 2);
    const QModelIndex cat = model.indexOf(4);
    ASSERT_TRUE(cat.isValid());
    // cat is zsh's second child, at row 1.
    EXPECT_EQ(cat.row(), 1);
    EXPECT_EQ(model.nodeAt(cat.parent())->id, 2);
    EXPECT_EQ(model.nodeAt(cat.parent().parent())->id, 1);
    EXPECT_FALSE(cat.parent().parent().parent().isValid());
    EXPECT_EQ(model.data(cat).toString(), "cat");
    EXPECT_FALSE(model.hasChildren(model.indexOf(5)));
    EXPECT_FALSE(model.indexOf(99).isValid());

    model.setOutline(outline(tree, ProcessFilter("cat")));
    // The "cat" filter keeps cat and its ancestors zsh and launchd, three nodes in all.
    EXPECT_EQ(model.nodeCount(), 3);
    EXPECT_EQ(model.nodeAt(model.indexOf(4).parent())->id, 2);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// A tree row too narrow for its icon, its name and its start time together shows no time rather
// than drawing one over the icon or leaving the name no room; a row with room shows it, and every
// row is given at least that room however deep it sits.
TEST(ProcessModelsTest, ATreeRowWithNoRoomForItsTimeLeavesItOut)
{
    // Each call paints a fresh one-row model whose exec has id, and so start time, equal to `id`,
    // into a white image 24 px high.
    const auto paintRow = [](int64_t id, int width, const std::string &path = "/bin/zsh") {
        ProcessTreeModel model;
        model.setOutline(outline(treeOf({execRecord(id, 7, path)}), ProcessFilter()));
        QImage image(width, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = QApplication::palette();
        option.font = QApplication::font();
        ProcessRowDelegate().paint(&painter, option, model.index(0, 0));
        return image;
    };
    // Started a second apart: only the time tells the two rows apart.
    EXPECT_NE(paintRow(1, 400), paintRow(2, 400)) << "the time shows where there is room";
    // At 48 px there is no room for a time, so the two rows paint the same.
    EXPECT_EQ(paintRow(1, 48), paintRow(2, 48)) << "a time was drawn in a row with no room for it";
    // Room for the icon and the time, not for the name beside them.
    const int time = int(std::ceil(EqualDigits::advance(Style::caption(), tableTimeText(1))));
    const int noName = ProcessRow::leadingWidth(node(1, 7, "/bin/zsh")) + time;
    EXPECT_EQ(paintRow(1, noName), paintRow(2, noName)) << "the time took the name's room";
    // The room every row keeps holds the widest time beside a long name.
    const int64_t widest = int64_t(std::floor(widestTableTime()));
    const std::string longName = "/usr/libexec/a-helper-named-at-great-length";
    EXPECT_NE(paintRow(widest, ProcessRow::minimumWidth(), longName),
              paintRow(widest + 1, ProcessRow::minimumWidth(), longName));
}

} // namespace
