/*
 * Exercises the shared view kit widgets: stat tiles, a wrapping checkbox, an eliding tool button,
 * an expander, filter chips, cards, an empty-state overlay, and the master–detail pane with its
 * row menus. Most tests build the widget, show it and run processEvents, so layout and sizing have
 * happened before any geometry is checked. Widgets are found by object name, and icons are checked
 * through their symbol property. The fixture sets a US English locale before each test and
 * restores C afterwards.
 */
#include "Views/Kit/Card.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/ElidingToolButton.h"
#include "Views/Kit/Expander.h"
#include "Views/Kit/FilterChip.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/StatTile.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Kit/WrappingCheckBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(KitTest, StatTileValueShrinksThenIsCut)
{
    const QFont font = Style::semibold(Style::title2());
    const QString value = "1,234,567";
    const int full = QFontMetrics(font).horizontalAdvance(value);
    // fitText takes the text, the font, the room in pixels and the smallest scale allowed; with 10
    // pixels to spare the value keeps scale 1.
    const FittedText roomy = fitText(value, font, full + 10, 0.6);
    EXPECT_EQ(roomy.scale, 1);
    EXPECT_EQ(roomy.text, value);
    // At 80 % of the full width the value fits above the 0.6 floor, so it is only shrunk; a
    // 100-pixel value in 80 pixels needs a scale near 0.8.
    const FittedText tighter = fitText(value, font, int(full * 0.8), 0.6);
    EXPECT_LT(tighter.scale, 1);
    EXPECT_GE(tighter.scale, 0.6);
    EXPECT_EQ(tighter.text, value) << "shrunk, not cut";
    // At 30 % even the 0.6 floor is too wide, so the scale stops there and the text is cut with an
    // ellipsis instead.
    const FittedText narrow = fitText(value, font, int(full * 0.3), 0.6);
    EXPECT_DOUBLE_EQ(narrow.scale, 0.6) << "never below 60 %";
    EXPECT_NE(narrow.text, value);
    EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026))) << narrow.text.toStdString();
    EXPECT_FALSE(narrow.text.contains('\n'));

    StatTile tile("Records", value, "1 trail file(s)", "doc.text.magnifyingglass", Style::Tone::fixed(Qt::blue));
    tile.resize(130, 80);
    tile.show();
    QApplication::processEvents();
    const FittedText shown = tile.valueLabel()->fitted();
    // The drawn width is the font's advance times the chosen scale; the extra pixel allows for
    // comparing a fractional advance with the label's whole-pixel width.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown.text) * shown.scale, tile.valueLabel()->width() + 1);
    EXPECT_EQ(tile.valueLabel()->height(), QFontMetrics(font).height()) << "one line";
}

TEST_F(KitTest, StatTileTextsStayAtTheTopBesideATallerTile)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *records = new StatTile("Records", "2,579", "1 trail file(s)", "doc.text.magnifyingglass",
                                 Style::Tone::fixed(Qt::blue));
    auto *users = new StatTile("Users", "6", "distinct audit/effective ids, counted over every loaded trail",
                               "person.2", Style::Tone::fixed(Qt::cyan));
    for (StatTile *tile : {records, users}) {
        // An Ignored horizontal policy with stretch 1 splits the row evenly, whatever each tile's
        // text asks for, so the long detail has to wrap instead of widening its tile.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(tile, 1);
    }
    row->setAlignment(Qt::AlignTop);
    window.resize(360, 200);
    window.show();
    QApplication::processEvents();
    ASSERT_GT(users->findChild<QLabel *>("tileDetail")->height(), 2 * QFontMetrics(Style::caption2()).height())
        << "the long detail must wrap for this to show anything";
    records->setMinimumHeight(users->height()); // tiles of one row are equally tall
    QApplication::processEvents();
    const auto top = [](StatTile *tile, const char *name) { return tile->findChild<QWidget *>(name)->y(); };
    // The records tile is now taller than its content; its title and value must still sit at the
    // same y as the users tile, at the top rather than centred in the extra height.
    EXPECT_EQ(top(records, "tileTitle"), top(users, "tileTitle"));
    EXPECT_EQ(top(records, "tileValue"), top(users, "tileValue"));
}

TEST_F(KitTest, WrappingToggleAndElidingMenuButtonFitANarrowColumn)
{
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *toggle = new WrappingCheckBox("Keep monitoring after the window is closed");
    layout->addWidget(toggle);
    layout->addStretch(1);
    column.resize(150, 200);
    column.show();
    QApplication::processEvents();
    // A plain QCheckBox with the same text gives the one-line height to compare against.
    const int oneLine = QCheckBox(toggle->text()).sizeHint().height();
    EXPECT_LE(toggle->width(), 150) << "narrower than its one-line label";
    EXPECT_GT(toggle->height(), oneLine) << "its label wraps instead";
    // The height the layout gave equals heightForWidth at that width, so the layout sized the
    // checkbox by its height-for-width.
    EXPECT_EQ(toggle->height(), toggle->heightForWidth(toggle->width()));
    // The click lands 3 pixels above the bottom, on the wrapped part of the label rather than on
    // its first line.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() / 2, toggle->height() - 3));
    EXPECT_TRUE(toggle->isChecked()) << "a click on the wrapped line toggles it";

    ElidingToolButton button;
    button.setText("Classes: aa,ad,ex,fc,fd,fm,lo,nt,pc");
    // At its minimum width the button shows a cut text, while text() still returns the full
    // string.
    button.resize(button.minimumSizeHint().width(), button.sizeHint().height());
    EXPECT_LT(button.minimumSizeHint().width(), button.sizeHint().width());
    EXPECT_TRUE(button.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(button.text(), "Classes: aa,ad,ex,fc,fd,fm,lo,nt,pc");
    button.resize(button.sizeHint());
    EXPECT_EQ(button.shownText(), button.text()) << "room for all of it";
    // grab() paints the button at its current size, running its paint code outside the checks
    // above.
    button.grab();
}

TEST_F(KitTest, StatTileClicksOnlyWithAnAction)
{
    int clicks = 0;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // Only a tile built with a callback reacts to clicks, and its empty detail string hides the
    // detail line.
    auto *active = new StatTile("Failures", "3", "", "xmark.octagon", Style::Tone::fixed(Qt::red), [&] { ++clicks; });
    auto *inert = new StatTile("Users", "2", "distinct audit/effective ids", "person.2", Style::Tone::fixed(Qt::cyan));
    column->addWidget(active);
    column->addWidget(inert);
    window.resize(400, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(active->detail(), "");
    EXPECT_TRUE(active->findChild<QLabel *>("tileDetail")->isHidden()) << "no detail line";
    EXPECT_FALSE(inert->findChild<QLabel *>("tileDetail")->isHidden());
    // The empty space at the right edge of the tile counts too.
    QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(active->width() - 3, active->height() - 3));
    EXPECT_EQ(clicks, 1);
    // A tile without an action lets mouse events pass through it; clearing the action with an
    // empty function puts the active tile back in that state.
    EXPECT_TRUE(inert->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(active->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(active->findChild<QLabel *>("tileSymbol")->property("symbol").toString(), "xmark.octagon");
    active->setAction({});
    EXPECT_TRUE(active->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(KitTest, ExpanderTogglesTheCallersState)
{
    bool state = false; // the caller's
    auto *content = new QLabel("rows");
    // The expander reads the caller's flag only to choose its starting state; the connection below
    // is what keeps the flag in step with each toggle.
    Expander expander(new QLabel("Raw record (54 bytes)"), content, state);
    QObject::connect(&expander, &Expander::expandedChanged, [&](bool expanded) { state = expanded; });
    expander.show();
    QApplication::processEvents();
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(expander.headerButton()->accessibleDescription(), "collapsed");
    QTest::mouseClick(expander.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(state);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(expander.headerButton()->accessibleDescription(), "expanded");
    // The second click is 2 pixels from the header's right edge, so the whole header width
    // toggles, not only its label.
    QTest::mouseClick(expander.headerButton(), Qt::LeftButton, {}, QPoint(expander.headerButton()->width() - 2, 3));
    EXPECT_FALSE(state) << "twice returns to the start, also clicked at the far end";
    EXPECT_FALSE(content->isVisible());

    // A rebuilt expander starts from the state the caller kept.
    state = true;
    auto *again = new QLabel("rows");
    Expander rebuilt(new QLabel("Raw record"), again, state);
    rebuilt.show();
    QApplication::processEvents();
    EXPECT_TRUE(again->isVisible());
    // The content starts at least 18 pixels in from the expander's left edge.
    EXPECT_GE(again->mapTo(&rebuilt, QPoint(0, 0)).x(), 18) << "content indented";
}

TEST_F(KitTest, FilterChipRemoval)
{
    int removed = 0;
    auto *holder = new QWidget;
    // The callback deletes the chip's parent, and the chip with it, while the chip's click is
    // still being handled; the count shows the callback ran exactly once.
    auto *chip = new FilterChip(
        "user orvik",
        [&] {
            ++removed;
            delete holder; // callers rebuild their chips from the action
        },
        holder);
    EXPECT_EQ(chip->text(), "user orvik");
    EXPECT_EQ(chip->removeButton()->property("symbol").toString(), "xmark.circle.fill");
    holder->show();
    QApplication::processEvents();
    QTest::mouseClick(chip->removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
}

TEST_F(KitTest, CardHeaderOnlyWithATitle)
{
    Card bare;
    // A card without a title builds no header and no labels at all.
    EXPECT_EQ(bare.header(), nullptr);
    EXPECT_TRUE(bare.findChildren<QLabel *>().isEmpty());
    Card titled("Activity");
    ASSERT_NE(titled.header(), nullptr);
    EXPECT_EQ(titled.findChild<QLabel *>("cardTitle")->text(), "Activity");
    EXPECT_EQ(titled.findChild<QLabel *>("cardSymbol"), nullptr) << "no symbol, no icon";
    Card full("Findings", "exclamationmark.shield");
    EXPECT_EQ(full.findChild<QLabel *>("cardSymbol")->property("symbol").toString(), "exclamationmark.shield");
    auto *content = new QLabel("content");
    full.addContent(content);
    // addContent reparents the widget to the card itself.
    EXPECT_EQ(content->parentWidget(), &full);
}

TEST_F(KitTest, ContentUnavailableCoversItsHost)
{
    QTableView table;
    table.resize(500, 300);
    auto *empty = new ContentUnavailable("No matching records", "line.3.horizontal.decrease.circle",
                                         "Adjust or clear the filter.");
    // attachTo makes the overlay a child of the viewport and keeps it covering the viewport's
    // rect; the later resize to 700 by 400 checks that it follows size changes too.
    empty->attachTo(table.viewport());
    table.show();
    QApplication::processEvents();
    EXPECT_EQ(empty->parentWidget(), table.viewport());
    EXPECT_EQ(empty->geometry(), table.viewport()->rect());
    table.resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(empty->geometry(), table.viewport()->rect());
    EXPECT_EQ(empty->property("symbol").toString(), "line.3.horizontal.decrease.circle");
    EXPECT_EQ(empty->findChild<QLabel *>("unavailableTitle")->text(), "No matching records");
    // An empty description hides its label instead of leaving a blank line.
    empty->setDescription("");
    EXPECT_TRUE(empty->findChild<QLabel *>("unavailableDescription")->isHidden());
}

TEST_F(KitTest, MasterDetailPaneShowsTheDetailOrThePlaceholderAndDeletesAReplacedDetail)
{
    MasterDetail frame;
    auto *placeholder = new QLabel("Select something");
    // setPane returns the stack that holds the placeholder and later details; the size triple
    // passed with it is not examined here.
    auto *stack = frame.setPane("pane", placeholder, MasterDetail::PaneMode::alwaysShown, {200, 300, 400});
    ASSERT_EQ(frame.pane(), stack);
    EXPECT_EQ(stack->objectName(), "pane");
    EXPECT_EQ(stack->currentWidget(), placeholder);

    QPointer<QWidget> first = new QLabel("first");
    frame.setDetail(first);
    EXPECT_EQ(stack->currentWidget(), first);
    EXPECT_EQ(frame.detail(), first);
    QPointer<QWidget> second = new QLabel("second");
    // Replacing a detail takes the old one out of the stack at once but only schedules its
    // deletion, so the QPointer stays set until deferred deletes are run.
    frame.setDetail(second);
    EXPECT_EQ(stack->currentWidget(), second);
    EXPECT_EQ(stack->indexOf(first), -1);
    EXPECT_FALSE(first.isNull()) << "deleted later: its own handler may be what replaced it";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Passing no detail brings the placeholder back and schedules deletion of the last detail in
    // the same way.
    frame.setDetail(nullptr);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());

    // A widget the screen keeps (the record inspector) stays in the pane while hidden.
    auto *kept = new QLabel("kept");
    // Unlike setDetail, showInPane does not delete the widget it hides: the kept label stays a
    // child of the stack and can be shown again.
    frame.showInPane(kept);
    EXPECT_EQ(stack->currentWidget(), kept);
    frame.showInPane(nullptr);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    EXPECT_EQ(kept->parentWidget(), stack);
    frame.showInPane(kept);
    EXPECT_EQ(stack->currentWidget(), kept);
}

TEST_F(KitTest, RowMenusOpenOverRowsAndEmptyOnesAreDropped)
{
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) model.setItem(row, new QStandardItem(QString::number(row)));
    QTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    QList<int> asked;
    QPointer<QMenu> empty;
    // The factory is asked on each right click, with the index under the pointer or an invalid one
    // below the last row; returning nullptr or an empty menu shows nothing.
    MasterDetail::openRowMenus(&table, [&](const QModelIndex &index) -> QMenu * {
        asked << index.row();
        if (!index.isValid()) return nullptr;
        auto *menu = new QMenu(&table);
        if (index.row() == 0) menu->addAction("Open");
        else empty = menu;
        return menu;
    });
    const auto rightClick = [&](QPoint at) {
        // A context menu event sent straight to the viewport stands in for a real right click, its
        // global position mapped from the same point.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &event);
    };
    rightClick(table.visualRect(model.index(0, 0)).center());
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions().first()->text(), "Open");
    const QPointer<QMenu> shown = popup;
    popup->close();
    // Deferred deletes are flushed so that a menu which deletes itself with deleteLater is gone
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "a closed menu deletes itself";

    rightClick(table.visualRect(model.index(1, 0)).center());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(empty.isNull());

    // Five pixels above the viewport's bottom lies past the three rows, so the index there is
    // invalid and -1 is recorded.
    rightClick(QPoint(5, table.viewport()->height() - 5));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // All three right clicks reached the factory, in order, including the two that showed no menu.
    EXPECT_EQ(asked, (QList<int>{0, 1, -1}));
}

} // namespace
