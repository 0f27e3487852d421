// Tab reads every screen as it is laid out: from the sidebar, the window's first stop, through the
// toolbar along the window's top, then the screen top to bottom and each row left to right, and
// back to the sidebar. Walked with real Tab keys over every screen, each with a row selected and
// its detail shown, at the sizes the window is used at.
#include "Views/Records/RecordInspector.h"
#include "Views/MainToolbar.h"
#include "support/KeyedWindow.h"

#include <QAbstractItemView>

#include <algorithm>

namespace {

QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

std::string describe(const QWidget *widget)
{
    if (!widget) return "nothing";
    std::string name = widget->metaObject()->className();
    if (!widget->accessibleName().isEmpty()) name += " \"" + widget->accessibleName().toStdString() + '"';
    for (const QWidget *up = widget; up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) return name + " in " + up->objectName().toStdString();
    return name;
}

// Whether a stop at `next` reads after one at `previous`: inside it (a pane, then what it holds),
// on a line below it, or wholly to its right: further along its row, or the top of the next column
// (a list's side pane, the next card of a row of cards, each read top to bottom before the one to
// its right). A few pixels are the room between controls.
bool readsAfter(const QRect &previous, const QRect &next)
{
    constexpr int slack = 4;
    return previous.contains(next) || next.top() >= previous.bottom() - slack
           || next.left() >= previous.right() - slack;
}

class TabOrderTest : public KeyedWindow, public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override
    {
        KeyedWindow::SetUp({{QStringLiteral("incident.bsm"), ShellFixture::incidentTrail()},
                            {QStringLiteral("connections.bsm"), ShellFixture::connectionsTrail()}},
                           GetParam());
    }
};

TEST_P(TabOrderTest, EveryScreenReadsTopToBottomAndLeftToRight)
{
    for (Screen which : allScreens) {
        SCOPED_TRACE(rawValue(which));
        choose(which);
        // The first row chosen with the keyboard once the screen is there: what its detail adds
        // is made after the toolbar took the screen's own items.
        if (auto *view = qobject_cast<QAbstractItemView *>(screen()->mainView());
            view && view->isVisibleTo(screen()) && view->model()->rowCount() > 0) {
            ASSERT_EQ(focus(), view);
            QTest::keyClick(view, Qt::Key_Down);
            settle();
        }
        ASSERT_TRUE(waitUntil([&] {
            const auto inspectors = screen()->findChildren<RecordInspector *>();
            return std::none_of(inspectors.begin(), inspectors.end(),
                                [](const RecordInspector *i) { return i->isDecoding() || i->isFilling(); });
        }));
        QCoreApplication::sendPostedEvents();

        // One turn of the chain, each step with where both its stops are as it is taken: a pane
        // that scrolled to the new stop moved the one before with it.
        struct Step {
            QWidget *from, *to;
            QRect fromRect, toRect;
        };
        std::vector<Step> steps;
        QTest::keyClick(focus() ? focus() : window.get(), Qt::Key_Tab);
        QWidget *first = focus();
        ASSERT_TRUE(first);
        for (int i = 0; i < 150; ++i) {
            QWidget *from = focus();
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget *to = focus();
            ASSERT_TRUE(to);
            steps.push_back({from, to, inWindow(from), inWindow(to)});
            if (to == first) break;
        }
        ASSERT_EQ(steps.back().to, first) << "Tab never comes round";
        // The turn starts at the window's top left: the stop read first, the toolbar's first.
        const auto topLeft = [](const Step &a, const Step &b) {
            return std::pair(a.toRect.top(), a.toRect.left()) < std::pair(b.toRect.top(), b.toRect.left());
        };
        const size_t start = size_t(std::min_element(steps.begin(), steps.end(), topLeft) - steps.begin());
        std::vector<std::string> read, outOfOrder;
        int screenStops = 0;
        for (size_t i = 1; i < steps.size(); ++i) {
            const Step &step = steps[(start + i) % steps.size()];
            read.push_back(describe(step.to));
            EXPECT_TRUE(step.to->isVisible()) << describe(step.to);
            if (screen()->isAncestorOf(step.to)) ++screenStops;
            if (!readsAfter(step.fromRect, step.toRect))
                outOfOrder.push_back(describe(step.to) + " after " + describe(step.from));
        }
        // From the screen's last stop, Tab comes round to the toolbar's first.
        EXPECT_TRUE(content()->toolbar()->isAncestorOf(steps[start].to))
            << "Tab starts at " << describe(steps[start].to);
        EXPECT_TRUE(screen()->isAncestorOf(steps[start].from)) << "Tab ends at " << describe(steps[start].from);
        EXPECT_GE(screenStops, 1);
        EXPECT_EQ(outOfOrder, std::vector<std::string>()) << ::testing::PrintToString(read);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TabOrderTest, ::testing::Values(QSize(1280, 800), QSize(1100, 720)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
