// Tab reads every screen as it is laid out: through the toolbar along the window's top, then the
// screen top to bottom and each row left to right, and back to the toolbar, through each of these
// and each pane of the screen once a turn: what is made later (a pane's rows for the next row
// picked, the toolbar's buttons for the screen's own items) joins where it stands, not where it was
// made. Walked with real Tab keys over every screen, each with a row selected and its detail shown,
// at the sizes the window is used at. A screen is entered on its first stop, also one made later.
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/LineBox.h"
#include "Views/Records/RecordInspector.h"
#include "Views/Setup/SetupView.h"
#include "Views/MainToolbar.h"
#include "support/KeyedWindow.h"

#include <QAbstractItemView>
#include <QScrollArea>
#include <QSplitter>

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
    if (!widget->accessibleName().isEmpty()) name += " \"" + widget->accessibleName().left(40).toStdString() + '"';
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

// What Tab must run through in one go: the toolbar, the screen, and within the screen each side
// of a splitter (a list, its panes) and each area that scrolls (a detail pane).
std::vector<QWidget *> partsOf(MainToolbar *toolbar, QWidget *screen)
{
    std::vector<QWidget *> parts{toolbar, screen};
    for (const QSplitter *splitter : screen->findChildren<QSplitter *>())
        for (int i = 0; i < splitter->count(); ++i) parts.push_back(splitter->widget(i));
    for (QScrollArea *area : screen->findChildren<QScrollArea *>()) parts.push_back(area);
    return parts;
}

// Each part that a turn of stops enters more than once, with the stops it is entered at.
std::vector<std::string> enteredAgain(const std::vector<QWidget *> &turn, const std::vector<QWidget *> &parts)
{
    std::vector<std::string> again;
    for (const QWidget *part : parts) {
        const auto in = [part](const QWidget *stop) { return part == stop || part->isAncestorOf(stop); };
        std::vector<std::string> entries;
        for (size_t i = 0; i < turn.size(); ++i)
            if (in(turn[i]) && !in(turn[(i + turn.size() - 1) % turn.size()])) entries.push_back(describe(turn[i]));
        if (entries.size() > 1) again.push_back(describe(part) + " at " + ::testing::PrintToString(entries));
    }
    return again;
}

// One turn of the chain from the stop, with real Tab keys, following the focus: the stops from it
// up to the one before it comes back.
std::vector<QWidget *> turnFrom(QWidget *stop)
{
    std::vector<QWidget *> turn{stop};
    QTest::keyClick(stop, Qt::Key_Tab);
    for (QWidget *at = QApplication::focusWidget(); at && at != stop && turn.size() < 150;
         at = QApplication::focusWidget()) {
        turn.push_back(at);
        QTest::keyClick(at, Qt::Key_Tab);
    }
    return turn;
}

std::string named(const std::vector<QWidget *> &stops)
{
    std::vector<std::string> names;
    for (const QWidget *stop : stops) names.push_back(describe(stop));
    return ::testing::PrintToString(names);
}

class TabOrderTest : public KeyedWindow, public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override
    {
        KeyedWindow::SetUp({{QStringLiteral("incident.bsm"), ShellFixture::incidentTrail()},
                            {QStringLiteral("connections.bsm"), ShellFixture::connectionsTrail()}},
                           GetParam());
    }

    // Once every record inspector of the screen has its rows.
    void waitForDetails()
    {
        ASSERT_TRUE(waitUntil([&] {
            const auto inspectors = screen()->findChildren<RecordInspector *>();
            return std::none_of(inspectors.begin(), inspectors.end(),
                                [](const RecordInspector *i) { return i->isDecoding() || i->isFilling(); });
        }));
        QCoreApplication::sendPostedEvents();
    }
};

TEST_P(TabOrderTest, EveryScreenReadsTopToBottomAndLeftToRight)
{
    for (Screen which : allScreens) {
        SCOPED_TRACE(rawValue(which));
        choose(which);
        // A row chosen with the keyboard once the screen is there, then the next: what their
        // details add is made after the toolbar took the screen's own items, the second's over
        // the first's.
        if (auto *view = qobject_cast<QAbstractItemView *>(screen()->mainView());
            view && view->isVisibleTo(screen()) && view->model()->rowCount() > 0) {
            ASSERT_EQ(focus(), view);
            QTest::keyClick(view, Qt::Key_Down);
            settle();
            waitForDetails();
            QTest::keyClick(view, Qt::Key_Down);
            settle();
        }
        waitForDetails();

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
        std::vector<QWidget *> turn;
        for (const Step &step : steps) turn.push_back(step.to);
        EXPECT_EQ(enteredAgain(turn, partsOf(content()->toolbar(), screen())), std::vector<std::string>())
            << named(turn);
    }
}

// Records picked with the pointer, one after another: each inspector's rows are made after the
// toolbar took the screen's items, and the second's replace the first's.
TEST_P(TabOrderTest, TheToolbarComesNeverBetweenTheStopsOfTheRecordInspector)
{
    choose(Screen::events);
    auto *table = qobject_cast<QAbstractItemView *>(screen()->mainView());
    ASSERT_TRUE(table && table->model()->rowCount() > 1);
    for (int row : {0, 1}) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        settle();
        waitForDetails();
    }
    auto *inspector = screen()->findChild<RecordInspector *>();
    ASSERT_TRUE(inspector && inspector->isVisible());

    const std::vector<QWidget *> turn = turnFrom(table);
    ASSERT_EQ(focus(), table) << "Tab never comes round: " << named(turn);
    const auto inInspector = [&](const QWidget *stop) { return inspector->isAncestorOf(stop); };
    ASSERT_GE(std::count_if(turn.begin(), turn.end(), inInspector), 2) << named(turn);
    EXPECT_EQ(enteredAgain(turn, {inspector, content()->toolbar()}), std::vector<std::string>()) << named(turn);
}

// The window over one record whose path is too long to show inline: opened, its token shows the
// value in a box of its own that Tab stops at.
class OneRecordTest : public KeyedWindow {
protected:
    void SetUp() override
    {
        KeyedWindow::SetUp({{QStringLiteral("long.bsm"),
                             TestBSM::trail({TestBSM::TrailRecordBuilder(23, 1700000000)
                                                 .path("/tmp/" + std::string(KeyValueRow::longValue + 100, 'x'))
                                                 .subject()
                                                 .returnValue(0)
                                                 .build()})}});
    }
};

// A token opened in the inspector makes its fields then: they join the chain at its end, and read
// after the token's header.
TEST_F(OneRecordTest, ATokenOpenedWithTheKeyboardReadsItsLongValueNext)
{
    choose(Screen::events);
    auto *table = qobject_cast<QAbstractItemView *>(screen()->mainView());
    ASSERT_TRUE(table && table->model()->rowCount() == 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    settle();
    auto *inspector = screen()->findChild<RecordInspector *>();
    ASSERT_TRUE(
        waitUntil([&] { return inspector->isVisible() && !inspector->isDecoding() && !inspector->isFilling(); }));

    QWidget *header = nullptr;
    QTest::keyClick(table, Qt::Key_Tab);
    for (int i = 0; i < 50 && !header; ++i) {
        if (focus()->accessibleName().startsWith(QStringLiteral("path, "))) header = focus();
        else QTest::keyClick(focus(), Qt::Key_Tab);
    }
    ASSERT_TRUE(header) << "Tab reaches the path token";
    QTest::keyClick(header, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !inspector->isFilling(); }));
    QWidget *row = header->parentWidget();
    ASSERT_TRUE(row->findChild<LineBox *>()) << "the long value's box";

    const std::vector<QWidget *> turn = turnFrom(header);
    ASSERT_EQ(focus(), header) << "Tab never comes round: " << named(turn);
    ASSERT_GE(turn.size(), 2u);
    EXPECT_TRUE(row->isAncestorOf(turn[1])) << named(turn);
    EXPECT_EQ(enteredAgain(turn, {inspector, content()->toolbar()}), std::vector<std::string>()) << named(turn);
}

// Entering Audit Setup starts on Refresh, its first stop, though Refresh is made only once the
// status check returns, after the controls below it.
TEST_F(OneRecordTest, AuditSetupStartsOnRefresh)
{
    go(Screen::setup);
    auto *setup = qobject_cast<SetupView *>(screen());
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return setup->status().has_value(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(focus());
    EXPECT_EQ(focus()->property("text").toString(), QStringLiteral("Refresh")) << describe(focus());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TabOrderTest, ::testing::Values(QSize(1280, 800), QSize(1100, 720)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
