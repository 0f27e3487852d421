// The focus ring of a long list while its current row is scrolled out of view: the ring stays
// around the list, and a scroll step repaints what the step changed, not the whole list.
#include "Views/Kit/FocusRing.h"

#include "support/FocusRingProbe.h"
#include "support/PaintedArea.h"
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

TEST(FocusRingTest, ScrollingAListWhoseCurrentRowIsOutOfViewRepaintsOnlyWhatMoved)
{
    QWidget window;
    // Watching starts on the window before the table is created, shown and focused.
    FocusRing::watch(&window);
    auto *layout = new QVBoxLayout(&window);
    // Five thousand rows make the list far taller than the 400-pixel window, so it has plenty to
    // scroll through.
    QStandardItemModel model(5000, 3);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.setData(model.index(row, column), QStringLiteral("row %1, column %2").arg(row).arg(column));
    auto *table = new QTableView;
    table->setModel(&model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table);
    window.resize(600, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus and key events act only in an active window, so the focus and the Down key below wait
    // for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->setFocus(Qt::TabFocusReason);
    // Pressing Down makes a row current, giving the table a current index that the wheel can
    // scroll away from.
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_TRUE(table->currentIndex().isValid());

    QWidget *viewport = table->viewport();
    const auto wheel = [&] {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // An angle delta of -120 is one notch towards the end of the list. The event goes straight
        // to the viewport, and the posted events are then processed so that each step is painted
        // before the next.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QCoreApplication::processEvents();
    };
    wheel();
    ASSERT_FALSE(viewport->rect().intersects(table->visualRect(table->currentIndex()))) << "out of view";
    EXPECT_EQ(FocusRingProbe::missingRing(FocusRingProbe::around(table)), "") << "around the list";

    // Counting starts only here, so the first step, which moved the current row out of view, is
    // not in the total.
    PaintedArea painted(viewport);

    constexpr int steps = 20;
    for (int i = 0; i < steps; ++i) wheel();
    // The painted area per step as a fraction of the viewport: repainting a whole W by H viewport
    // on each of the 20 steps gives 20·W·H / (W·H) / 20 = 1, twice the limit below.
    const double viewports = double(painted.take()) / (double(viewport->width()) * viewport->height()) / steps;
    EXPECT_GT(viewports, 0) << "the steps were painted";
    EXPECT_LT(viewports, 0.5) << "viewports painted a step";
    EXPECT_EQ(FocusRingProbe::missingRing(FocusRingProbe::around(table)), "") << "still around the list";
}

} // namespace
