// A lineage deeper than the Processes screen has room for, picked with the keys in the whole
// window: the tree's deepest row and the detail pane show all they hold, at every window size.
#include "Views/Processes/ProcessDetail.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessRow.h"
#include "Views/Processes/ProcessRows.h"
#include "Views/Processes/ProcessesView.h"
#include "Views/Records/TextBox.h"
#include "support/KeyedWindow.h"
#include "support/TextFit.h"

#include <QLabel>
#include <QScrollBar>
#include <QTreeView>

#include <map>

namespace {

using namespace TestBSM;

constexpr int chainLength = 40;
constexpr uint32_t firstPid = 4821300;

QString stageName(int stage)
{
    return QStringLiteral("chain-stage-%1").arg(stage, 2, 10, QLatin1Char('0'));
}

// Forty processes, each forked by the one before and running a program of its own, seven-digit
// pids; the first is forked by pid 1, which started before the trail.
Bytes chainTrail()
{
    Bytes out;
    Subject parent;
    parent.pid = 1;
    for (int stage = 1; stage <= chainLength; ++stage) {
        const uint32_t second = 1700000000 + 2 * uint32_t(stage);
        Subject child = parent;
        child.pid = firstPid + uint32_t(stage);
        const std::string name = stageName(stage).toStdString();
        const std::string image = "/usr/local/libexec/" + name;
        const std::string config = "--config=/Library/Application Support/com.example.chain/" + name + ".plist";
        for (const Bytes &record :
             {TrailRecordBuilder(2, second).subject(parent).arg(1, child.pid, "child PID").returnValue(0).build(),
              TrailRecordBuilder(23, second + 1)
                  .path(image)
                  .execArgs({name, "--level", std::to_string(stage), config})
                  .subject(child)
                  .returnValue(0)
                  .build()})
            out.insert(out.end(), record.begin(), record.end());
        parent = child;
    }
    return out;
}

// Paints the rows as the screen does and keeps where each process's row was last painted.
class PaintedRows : public ProcessRowDelegate {
public:
    using ProcessRowDelegate::ProcessRowDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (const ProcessNode *node = static_cast<const ProcessTreeModel *>(index.model())->nodeAt(index))
            rects[node->pid] = option.rect;
        ProcessRowDelegate::paint(painter, option, index);
    }

    mutable std::map<uint32_t, QRect> rects;
};

class DeepLineageTest : public KeyedWindow {
protected:
    void SetUp() override { KeyedWindow::SetUp({{QStringLiteral("chain.bsm"), chainTrail()}}, {1280, 800}); }

    ProcessesView *view() const { return qobject_cast<ProcessesView *>(screen()); }

    // The lineage laid out at the pane's width: its last line as wide as the command line's box.
    static bool laidOut(ProcessDetail *detail)
    {
        const QList<QLabel *> &names = detail->lineageNames();
        if (names.isEmpty()) return false;
        const QWidget *line = names.last()->parentWidget();
        return line->isVisible() && line->width() == detail->commandLineBox()->width();
    }

    // Every line of the lineage stands whole inside the pane, or shows what it cuts with "…" and
    // gives its whole text in a tooltip and to assistive technology.
    static void expectWholeLines(ProcessDetail *detail)
    {
        const QList<QLabel *> &names = detail->lineageNames();
        const int first = chainLength - (int(names.size()) - 1);
        // Sideways only: the pane scrolls up and down.
        const auto inside = [width = detail->viewport()->width(), detail](const QWidget *widget) {
            const int left = widget->mapTo(detail->viewport(), QPoint()).x();
            return left >= 0 && left + widget->width() <= width;
        };
        for (int position = 0; position < names.size(); ++position) {
            const int stage = first + position;
            const QString name = stageName(stage);
            const QString whole = lineageIndent(position) + name + QStringLiteral(" (%1)").arg(firstPid + stage);
            SCOPED_TRACE(whole.toStdString());
            QWidget *line = names[position]->parentWidget();
            EXPECT_TRUE(inside(line)) << "line at " << line->mapTo(detail->viewport(), QPoint()).x() << "+"
                                      << line->width();
            QString shown;
            for (const QLabel *part : line->findChildren<QLabel *>()) {
                EXPECT_TRUE(inside(part)) << part->text().toStdString();
                shown += part->text();
            }
            const bool cut = shown.contains(QChar(0x2026));
            EXPECT_EQ(line->accessibleName(), whole);
            if (cut) EXPECT_EQ(line->toolTip(), whole);
            else EXPECT_EQ(shown, lineageIndent(position) + name + QStringLiteral("(%1)").arg(firstPid + stage));
            if (::testing::Test::HasFailure()) return; // one line tells enough
        }
    }
};

TEST_F(DeepLineageTest, TheDeepestProcessShowsWholeInTheTreeAndTheDetail)
{
    go(Screen::processes);
    ASSERT_NE(view(), nullptr);
    QTreeView *tree = view()->tree();
    auto *rows = new PaintedRows(tree);
    tree->setItemDelegate(rows);
    // The first row clicked, then the last with the keys: the deepest process of the open tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->model()->index(0, 0)).center());
    QTest::keyClick(tree, Qt::Key_End);
    settle();
    const uint32_t deepest = firstPid + chainLength;
    ASSERT_NE(view()->detail(), nullptr);
    ASSERT_EQ(view()->detail()->process().pid, deepest);
    const QModelIndex deepRow = view()->treeModel()->indexOf(view()->detail()->process().id);
    ASSERT_TRUE(deepRow.isValid());

    for (const QSize size : {QSize(1280, 800), QSize(1100, 720), QSize(1600, 1000)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        settle();
        ProcessDetail *detail = view()->detail();
        ASSERT_NE(detail, nullptr);
        ASSERT_EQ(detail->lineageNames().size(), 33) << "32 ancestors and the process";
        ASSERT_TRUE(waitUntil([&] { return laidOut(detail); }));

        // The pane's content no wider than its viewport, unless a scroll bar reaches the rest.
        const int over = detail->widget()->width() - detail->viewport()->width();
        const QScrollBar *sideways = detail->horizontalScrollBar();
        EXPECT_TRUE(over <= 0 || (sideways->isVisible() && sideways->maximum() >= over))
            << "content " << over << " px wider than the pane";
        const int boxRight = detail->commandLineBox()->mapTo(detail->viewport(), QPoint()).x()
                             + detail->commandLineBox()->width();
        EXPECT_LE(boxRight, detail->viewport()->width()) << "the command line's box is cut";
        EXPECT_TRUE(TextFit::clipped(detail).isEmpty()) << TextFit::clipped(detail).join("; ").toStdString();
        expectWholeLines(detail);

        // The deepest row is painted inside the tree, with room for its icon and name.
        rows->rects.clear();
        tree->scrollTo(deepRow);
        tree->viewport()->grab();
        ASSERT_TRUE(rows->rects.count(deepest)) << "the deepest row was not painted";
        const QRect painted = rows->rects[deepest];
        const QRect column = tree->viewport()->rect();
        EXPECT_GE(painted.left(), column.left());
        EXPECT_LE(painted.right(), column.right());
        EXPECT_GE(painted.width(), ProcessRow::leadingWidth(view()->detail()->process()))
            << "painted at " << painted.x();
        EXPECT_EQ(tree->visualRect(deepRow), painted) << "what the focus ring, tooltips and clicks take for the row";
        // And in the list's colours: the selection's, and backgrounds alternating row by row.
        const QImage shown = tree->viewport()->grab().toImage();
        const auto background = [&](const QModelIndex &row) {
            return shown.pixelColor(8, tree->visualRect(row).center().y());
        };
        EXPECT_EQ(background(deepRow), tree->palette().color(QPalette::Active, QPalette::Highlight));
        EXPECT_NE(background(deepRow.parent()), background(deepRow.parent().parent()));
    }

    // The deepest row's parent, as deep past the limit, opens and closes from the control drawn beside it.
    const QModelIndex parentRow = deepRow.parent();
    ASSERT_TRUE(tree->isExpanded(parentRow));
    const auto clickControl = [&] {
        // The list grows and shrinks under the pointer, moving the row.
        const QRect row = tree->visualRect(parentRow);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    };
    clickControl();
    EXPECT_FALSE(tree->isExpanded(parentRow));
    clickControl();
    EXPECT_TRUE(tree->isExpanded(parentRow));
}

} // namespace
