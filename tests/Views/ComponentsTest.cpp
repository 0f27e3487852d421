/*
 * Tests the views' shared widgets and helpers inside a running Qt application. Each test builds a
 * widget, often shows it and lets pending events run so the layout settles, then checks texts,
 * geometry, clipboard contents, painted pixels or the callbacks it was given. The fixture sets the
 * default locale to US English before every test, so grouped counts come out as "12,345", and sets
 * it back to C afterwards. Tests of widgets that delete themselves or their parts later drain the
 * deferred deletions by hand to see that the deletion happened.
 */
#include "Views/Records/BadgeDelegate.h"
#include "Views/Records/BarList.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/ElidingToolButton.h"
#include "Views/Kit/Expander.h"
#include "Views/Kit/FilterChip.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/StatTile.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Kit/WrappingCheckBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Every test here uses this fixture, so each one runs under the same locale.
class ComponentsTest : public ::testing::Test {
protected:
    // The expected texts, such as the count "12,345" in the bar list test, assume English grouping
    // with a comma.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Resets to C so that tests run after these in the same process do not inherit the English
    // locale.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Reads the system clipboard that the rows' copy actions write to.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

TEST_F(ComponentsTest, KeyValueRowShowsADashAndCopiesExactTexts)
{
    struct Case {
        QString key;
        QString value;
        QString shown;
        QString pairTitle;
        QString pairCopy;
    };
    // The empty value shows an em dash but copies as nothing. The pair action's title never
    // contains the value. A value with a comma and a newline is copied unchanged.
    const Case cases[] = {
        {"Path", "/tmp/x", "/tmp/x", QString::fromUtf8("Copy \u201cPath: \u2026\u201d"), "Path: /tmp/x"},
        {"Team", "", QString::fromUtf8("\u2014"), QString::fromUtf8("Copy \u201cTeam: \u2026\u201d"), "Team: "},
        {"Args", "a, b\nc", "a, b\nc", QString::fromUtf8("Copy \u201cArgs: \u2026\u201d"), "Args: a, b\nc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        KeyValueRow row(c.key, c.value);
        EXPECT_EQ(row.valueText()->text(), c.shown);
        EXPECT_EQ(row.keyLabel()->text(), c.key);
        EXPECT_EQ(row.copyValueAction()->text(), "Copy Value");
        EXPECT_EQ(row.copyPairAction()->text(), c.pairTitle);
        // Seeds the clipboard, so a copy action that writes nothing fails the check that follows
        // it, even for the empty value.
        QGuiApplication::clipboard()->setText("stale");
        row.copyValueAction()->trigger();
        EXPECT_EQ(clipboardText(), c.value) << "the value itself, never the dash";
        row.copyPairAction()->trigger();
        EXPECT_EQ(clipboardText(), c.pairCopy);
    }
    KeyValueRow row("Key", "old");
    // The dash also has to appear when the value is emptied later, not only when the row is built
    // with no value.
    row.setValue("");
    EXPECT_EQ(row.valueText()->text(), QString::fromUtf8("\u2014"));
    // The value's own label leaves its context menu to the row, so the row's copy actions are the
    // ones offered.
    EXPECT_EQ(row.valueText()->contextMenuPolicy(), Qt::CustomContextMenu) << "the row's menu, not the label's";
    // The key column has a fixed width of 118 pixels, whatever the key's length.
    EXPECT_EQ(row.keyLabel()->width(), 118);

    // Key and monospaced value share their first baseline.
    KeyValueRow mono("Arguments", "sudo -u root", true);
    // Shows the row and lets events run, so the layout places both children before their y
    // positions are read.
    mono.resize(400, 60);
    mono.show();
    QApplication::processEvents();
    // Baseline = widget top + top content margin + font ascent. Two labels match when their first
    // lines sit on the same baseline, even though the value uses a monospaced font with another
    // ascent.
    auto baseline = [](QWidget *text) {
        return text->y() + text->contentsMargins().top() + QFontMetrics(text->font()).ascent();
    };
    EXPECT_EQ(baseline(mono.keyLabel()), baseline(mono.valueText()));
}

TEST_F(ComponentsTest, BarListScalesBarsToTheLargestCount)
{
    // An empty list and an all-zero list both get a scale of 1, so the scale is never 0.
    EXPECT_EQ(barScale({}), 1);
    EXPECT_EQ(barScale({{"a", "a", 0}, {"b", "b", 0}}), 1) << "all zero: scale 1, not 0";
    EXPECT_EQ(barScale({{"a", "a", 3}, {"b", "b", 12}}), 12);
    struct Case {
        const char *name;
        std::vector<CountItem> items;
        std::vector<double> widths; // at a row width of 200
    };
    // Bar width = row width × count / scale, raised to at least 4. For 10, 5 and 0 the scale is
    // 10, which gives 200, 100 and a 0 raised to 4. For 1000 and 1 the share is 0.2, also raised
    // to 4.
    const Case cases[] = {
        {"one item spans the row", {{"k", "only", 7}}, {200}},
        {"proportional, zero still 4 wide", {{"a", "a", 10}, {"b", "b", 5}, {"c", "c", 0}}, {200, 100, 4}},
        {"all zero: every bar 4 wide", {{"a", "a", 0}, {"b", "b", 0}}, {4, 4}},
        {"tiny share rounds up to 4", {{"a", "a", 1000}, {"b", "b", 1}}, {200, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tone only sets the colour, which these checks do not look at.
        BarList list(c.items, Style::Tone::fixed(Qt::blue));
        list.resize(200, 200);
        list.show();
        QApplication::processEvents();
        const QList<BarListRow *> rows = list.rows();
        ASSERT_EQ(size_t(rows.size()), c.widths.size());
        for (size_t i = 0; i < c.widths.size(); ++i) {
            // Each row spans the full 200 pixels; only the bar inside it changes width with the
            // count.
            EXPECT_EQ(rows[int(i)]->width(), 200);
            EXPECT_DOUBLE_EQ(rows[int(i)]->barWidth(), c.widths[i]);
        }
        // A list with items has no "No data" label.
        EXPECT_EQ(list.emptyLabel(), nullptr);
    }
}

TEST_F(ComponentsTest, BarListRowsInOrderWithGroupedCounts)
{
    // The handler only gets a reference, so it keeps heap copies to compare after the click; they
    // are deleted at the end.
    std::vector<const CountItem *> selected;
    std::vector<CountItem> items = {{"23", "execve(2)", 12345}, {"2", "fork(2)", 7}};
    BarList list(items, Style::Tone::fixed(Qt::red), true,
                 [&](const CountItem &item) { selected.push_back(new CountItem(item)); });
    list.resize(300, 100);
    list.show();
    QApplication::processEvents();
    const QList<BarListRow *> rows = list.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), "execve(2)");
    // A grouped count, which relies on the English locale set by the fixture.
    EXPECT_EQ(rows[0]->countText(), "12,345");
    EXPECT_EQ(rows[1]->countText(), "7");
    EXPECT_TRUE(rows[1]->isEnabled());
    // Clicks near the right end, over the count rather than the label, so the check covers the
    // whole row and not only its text.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(rows[1]->width() - 5, rows[1]->height() / 2));
    ASSERT_EQ(selected.size(), 1u);
    // The handler gets the item of the row that was clicked, equal to the second entry.
    EXPECT_EQ(*selected[0], items[1]);
    for (const CountItem *item : selected) delete item;
}

// Without a handler the rows are disabled. An empty list shows a "No data" label, and setItems
// switches between that label and the rows in both directions.
TEST_F(ComponentsTest, BarListWithoutHandlerHasDisabledRowsAndEmptyShowsNoData)
{
    BarList list({{"a", "alpha", 3}}, Style::Tone::fixed(Qt::blue));
    list.resize(200, 60);
    list.show();
    QApplication::processEvents();
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_FALSE(list.rows()[0]->isEnabled());
    QTest::mouseClick(list.rows()[0], Qt::LeftButton); // nothing to call, nothing breaks

    BarList empty({}, Style::Tone::fixed(Qt::blue));
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.emptyLabel()->text(), "No data");
    EXPECT_TRUE(empty.rows().isEmpty());
    // Giving items to an empty list removes its label.
    empty.setItems({{"x", "x", 1}});
    EXPECT_EQ(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.rows().size(), 1);
    // Emptying it again brings a label back.
    empty.setItems({});
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_TRUE(empty.rows().isEmpty());
}

// fitText keeps the text at full size when it fits. Below that it shrinks the text down to the
// smallest scale it is given, here 0.6, and only then cuts it with "…".
TEST_F(ComponentsTest, StatTileValueShrinksThenIsCut)
{
    const QFont font = Style::semibold(Style::title2());
    const QString value = "1,234,567";
    const int full = QFontMetrics(font).horizontalAdvance(value);
    // Ten pixels of spare room: scale 1 and the text unchanged.
    const FittedText roomy = fitText(value, font, full + 10, 0.6);
    EXPECT_EQ(roomy.scale, 1);
    EXPECT_EQ(roomy.text, value);
    // At 80 % of the full width the scale lands near 0.8, which is above the 0.6 floor, so nothing
    // has to be cut.
    const FittedText tighter = fitText(value, font, int(full * 0.8), 0.6);
    EXPECT_LT(tighter.scale, 1);
    EXPECT_GE(tighter.scale, 0.6);
    EXPECT_EQ(tighter.text, value) << "shrunk, not cut";
    // At 30 %, even 0.6 × full is wider than 0.3 × full, so the scale stays at 0.6 and the text is
    // cut.
    const FittedText narrow = fitText(value, font, int(full * 0.3), 0.6);
    EXPECT_DOUBLE_EQ(narrow.scale, 0.6) << "never below 60 %";
    EXPECT_NE(narrow.text, value);
    EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026))) << narrow.text.toStdString();
    // A cut value stays on one line.
    EXPECT_FALSE(narrow.text.contains('\n'));

    StatTile tile("Records", value, "1 trail file(s)", "doc.text.magnifyingglass", Style::Tone::fixed(Qt::blue));
    tile.resize(130, 80);
    tile.show();
    QApplication::processEvents();
    const FittedText shown = tile.valueLabel()->fitted();
    // The shown text's width at its scale fits the label, with one pixel allowed for rounding.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown.text) * shown.scale, tile.valueLabel()->width() + 1);
    // The label is one unscaled line of the title font tall, even when the text is drawn smaller.
    EXPECT_EQ(tile.valueLabel()->height(), QFontMetrics(font).height()) << "one line";
}

// Two tiles share a row. The tile with the long detail grows taller, and the other tile, stretched
// to the same height, must keep its title and value at the same heights.
TEST_F(ComponentsTest, StatTileTextsStayAtTheTopBesideATallerTile)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *records = new StatTile("Records", "2,579", "1 trail file(s)", "doc.text.magnifyingglass",
                                 Style::Tone::fixed(Qt::blue));
    auto *users = new StatTile("Users", "6", "distinct audit/effective ids, counted over every loaded trail",
                               "person.2", Style::Tone::fixed(Qt::cyan));
    for (StatTile *tile : {records, users}) {
        // Ignored width: both tiles share the row equally, and the long detail cannot widen its
        // tile.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(tile, 1);
    }
    row->setAlignment(Qt::AlignTop);
    window.resize(360, 200);
    window.show();
    QApplication::processEvents();
    // Precondition: the detail wraps to more than two lines. Otherwise both tiles are equally tall
    // already and the checks below prove nothing.
    ASSERT_GT(users->findChild<QLabel *>("tileDetail")->height(), 2 * QFontMetrics(Style::caption2()).height())
        << "the long detail must wrap for this to show anything";
    records->setMinimumHeight(users->height()); // tiles of one row are equally tall
    QApplication::processEvents();
    // Finds the parts by object name, so a renamed part makes this lookup fail.
    const auto top = [](StatTile *tile, const char *name) { return tile->findChild<QWidget *>(name)->y(); };
    // The extra height of the shorter tile must not push its texts down or centre them.
    EXPECT_EQ(top(records, "tileTitle"), top(users, "tileTitle"));
    EXPECT_EQ(top(records, "tileValue"), top(users, "tileValue"));
}

TEST_F(ComponentsTest, WrappingToggleAndElidingMenuButtonFitANarrowColumn)
{
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *toggle = new WrappingCheckBox("Keep monitoring after the window is closed");
    layout->addWidget(toggle);
    layout->addStretch(1);
    column.resize(150, 200);
    column.show();
    QApplication::processEvents();
    // A plain checkbox with the same text gives the height of a one-line label to compare with.
    const int oneLine = QCheckBox(toggle->text()).sizeHint().height();
    EXPECT_LE(toggle->width(), 150) << "narrower than its one-line label";
    EXPECT_GT(toggle->height(), oneLine) << "its label wraps instead";
    // The layout gives the toggle the height it asks for at its width, so the wrapped lines are
    // not cropped.
    EXPECT_EQ(toggle->height(), toggle->heightForWidth(toggle->width()));
    // Clicks near the bottom, on the wrapped second line of the label.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() / 2, toggle->height() - 3));
    EXPECT_TRUE(toggle->isChecked()) << "a click on the wrapped line toggles it";

    ElidingToolButton button;
    button.setText("Classes: aa,ad,ex,fc,fd,fm,lo,nt,pc");
    // At its minimum width the button shows a cut text, while text() still returns all of it.
    button.resize(button.minimumSizeHint().width(), button.sizeHint().height());
    EXPECT_LT(button.minimumSizeHint().width(), button.sizeHint().width());
    EXPECT_TRUE(button.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(button.text(), "Classes: aa,ad,ex,fc,fd,fm,lo,nt,pc");
    button.resize(button.sizeHint());
    EXPECT_EQ(button.shownText(), button.text()) << "room for all of it";
    // Paints the button once at its full size; nothing is checked on the image.
    button.grab();
}

TEST_F(ComponentsTest, StatTileClicksOnlyWithAnAction)
{
    int clicks = 0;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // The last argument is the tile's click action; the tile below it has none.
    auto *active = new StatTile("Failures", "3", "", "xmark.octagon", Style::Tone::fixed(Qt::red), [&] { ++clicks; });
    auto *inert = new StatTile("Users", "2", "distinct audit/effective ids", "person.2", Style::Tone::fixed(Qt::cyan));
    column->addWidget(active);
    column->addWidget(inert);
    window.resize(400, 200);
    window.show();
    QApplication::processEvents();
    // An empty detail hides the detail line instead of leaving a blank one.
    EXPECT_EQ(active->detail(), "");
    EXPECT_TRUE(active->findChild<QLabel *>("tileDetail")->isHidden()) << "no detail line";
    EXPECT_FALSE(inert->findChild<QLabel *>("tileDetail")->isHidden());
    // The empty space at the right edge of the tile counts too.
    QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(active->width() - 3, active->height() - 3));
    // The click, at the tile's bottom right corner, reached the action once.
    EXPECT_EQ(clicks, 1);
    // Without an action the tile lets mouse events pass to whatever is under it.
    EXPECT_TRUE(inert->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(active->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(active->findChild<QLabel *>("tileSymbol")->property("symbol").toString(), "xmark.octagon");
    // Clearing the action makes the tile let clicks through again.
    active->setAction({});
    EXPECT_TRUE(active->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ComponentsTest, ExpanderTogglesTheCallersState)
{
    bool state = false; // the caller's
    auto *content = new QLabel("rows");
    // The expander starts from the caller's flag. The connection below is how the caller keeps
    // that flag up to date.
    Expander expander(new QLabel("Raw record (54 bytes)"), content, state);
    QObject::connect(&expander, &Expander::expandedChanged, [&](bool expanded) { state = expanded; });
    expander.show();
    QApplication::processEvents();
    EXPECT_FALSE(content->isVisible());
    // The header's accessible description reports the state in words.
    EXPECT_EQ(expander.headerButton()->accessibleDescription(), "collapsed");
    QTest::mouseClick(expander.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(state);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(expander.headerButton()->accessibleDescription(), "expanded");
    // The second click lands two pixels from the header's right end, far from its label, and still
    // toggles.
    QTest::mouseClick(expander.headerButton(), Qt::LeftButton, {}, QPoint(expander.headerButton()->width() - 2, 3));
    EXPECT_FALSE(state) << "twice returns to the start, also clicked at the far end";
    EXPECT_FALSE(content->isVisible());

    // A rebuilt expander starts from the state the caller kept.
    state = true;
    auto *again = new QLabel("rows");
    // A new expander built with the flag set starts expanded, with its content already visible.
    Expander rebuilt(new QLabel("Raw record"), again, state);
    rebuilt.show();
    QApplication::processEvents();
    EXPECT_TRUE(again->isVisible());
    // Expanded content is indented at least 18 pixels from the expander's left edge.
    EXPECT_GE(again->mapTo(&rebuilt, QPoint(0, 0)).x(), 18) << "content indented";
}

TEST_F(ComponentsTest, FilterChipRemoval)
{
    int removed = 0;
    // The holder is on the heap because the remove action deletes it, and the chip with it, during
    // the chip's own click.
    auto *holder = new QWidget;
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
    // The action ran exactly once for one click.
    EXPECT_EQ(removed, 1);
}

TEST_F(ComponentsTest, CardHeaderOnlyWithATitle)
{
    Card bare;
    EXPECT_EQ(bare.header(), nullptr);
    // A card without a title has no header and no labels at all.
    EXPECT_TRUE(bare.findChildren<QLabel *>().isEmpty());
    Card titled("Activity");
    ASSERT_NE(titled.header(), nullptr);
    EXPECT_EQ(titled.findChild<QLabel *>("cardTitle")->text(), "Activity");
    // A title alone gives no symbol label.
    EXPECT_EQ(titled.findChild<QLabel *>("cardSymbol"), nullptr) << "no symbol, no icon";
    Card full("Findings", "exclamationmark.shield");
    EXPECT_EQ(full.findChild<QLabel *>("cardSymbol")->property("symbol").toString(), "exclamationmark.shield");
    auto *content = new QLabel("content");
    full.addContent(content);
    // addContent reparents the content into the card.
    EXPECT_EQ(content->parentWidget(), &full);
}

TEST_F(ComponentsTest, SeverityPresentationAndBadges)
{
    struct Case {
        Severity severity;
        const char *title;
        const char *symbol;
    };
    // One case for each of the five severities, each with its title and symbol.
    const Case cases[] = {
        {Severity::info, "Info", "info.circle"},
        {Severity::low, "Low", "exclamationmark.circle"},
        {Severity::medium, "Medium", "exclamationmark.triangle"},
        {Severity::high, "High", "exclamationmark.triangle.fill"},
        {Severity::critical, "Critical", "flame.fill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(severityStyle(c.severity).title, c.title);
        EXPECT_EQ(severityStyle(c.severity).symbol, c.symbol);
        SeverityBadge full(c.severity);
        SeverityBadge compact(c.severity, true);
        EXPECT_EQ(full.text(), c.title);
        EXPECT_EQ(compact.text(), "");
        EXPECT_EQ(full.property("symbol").toString(), c.symbol);
        // Compact: symbol only, padding 4 instead of 7 on each side.
        const int glyph = QFontMetrics(Style::semibold(Style::caption())).height();
        EXPECT_EQ(compact.sizeHint().width(), glyph + 8);
        EXPECT_GT(full.sizeHint().width(), glyph + 14 + 4);
    }
    // Fixed named colours, and info the secondary text role, whatever it is in the palette of the moment.
    EXPECT_EQ(severityStyle(Severity::medium).tone, Style::Tone::fixed(QColor::fromRgbF(0.86f, 0.62f, 0.0f)));
    EXPECT_EQ(severityStyle(Severity::high).tone, Style::Tone::fixed(Style::orange()));
    EXPECT_EQ(severityStyle(Severity::critical).tone, Style::Tone::fixed(Style::red()));
    EXPECT_EQ(severityStyle(Severity::low).tone, Style::Tone::fixed(Style::blue()));
    // Info is a role rather than a fixed colour, so it follows the palette in use.
    EXPECT_EQ(severityStyle(Severity::info).tone, Style::Tone(Style::Role::secondaryText));

    ResultBadge ok(true);
    EXPECT_EQ(ok.toolTip(), "Success");
    EXPECT_EQ(ok.property("symbol").toString(), "checkmark.circle.fill");
    ResultBadge failed(false);
    EXPECT_EQ(failed.toolTip(), "Failure");
    EXPECT_EQ(failed.property("symbol").toString(), "xmark.octagon.fill");
    // A result badge has no text; its meaning is carried by its symbol and tooltip.
    EXPECT_TRUE(failed.text().isEmpty());
}

TEST_F(ComponentsTest, BadgeDelegatePaintsBadgeCells)
{
    // In column 0, row 0 holds severity 4, the critical level by the size check below. Rows 1 and
    // 2 hold a success and a failure. Column 1 holds plain text, which the delegate must leave
    // alone.
    QStandardItemModel model(3, 2);
    model.setData(model.index(0, 0), 4, ItemRoles::severityRole);
    model.setData(model.index(1, 0), true, ItemRoles::resultRole);
    model.setData(model.index(2, 0), false, ItemRoles::resultRole);
    model.setData(model.index(0, 1), "plain text");
    QTableView view;
    // The view owns the delegate, so it is deleted with the view.
    auto *delegate = new BadgeDelegate(&view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QApplication::processEvents();

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 120, 24);
    const QSize severity = delegate->sizeHint(option, model.index(0, 0));
    // A badge cell asks for the badge's own width plus 8 pixels.
    EXPECT_EQ(severity.width(), SeverityBadgePainter::sizeHint(Severity::critical, false).width() + 8);

    // The critical cell gets red ink from the badge; the plain cell none.
    QImage image(120, 24, QImage::Format_ARGB32);
    // Paints one cell on white and counts strongly red pixels: red above 200, green and blue below
    // 120. More than 20 means a red badge was drawn.
    auto redPixels = [&](const QModelIndex &index) {
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate->paint(&painter, option, index);
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 120 && c.blue() < 120) ++count;
            }
        return count;
    };
    EXPECT_GT(redPixels(model.index(0, 0)), 20);
    EXPECT_GT(redPixels(model.index(2, 0)), 20) << "failure badge is red";
    EXPECT_EQ(redPixels(model.index(1, 0)), 0) << "success badge is green";
    EXPECT_EQ(redPixels(model.index(0, 1)), 0);

    // On a selected row the badge keeps a light ground inside its capsule instead of the selection colour.
    QStyleOptionViewItem selected = option;
    selected.state |= QStyle::State_Selected;
    const QColor highlight = selected.palette.color(QPalette::Highlight);
    // The image is filled with the highlight colour to stand in for the selected row under the
    // cell.
    image.fill(highlight); // the row's selection colour under the cell
    {
        QPainter painter(&image);
        delegate->paint(&painter, selected, model.index(0, 0));
    }
    // x = 7, which is 4 pixels of cell padding plus 3 pixels into the capsule.
    const QColor inside = image.pixelColor(4 + 3, image.height() / 2); // left padding of the capsule
    // The badge's ground must be clearly lighter than the highlight, by more than 60 in lightness.
    EXPECT_GT(inside.lightness(), highlight.lightness() + 60);

    // Result cells explain themselves on hover.
    const QRect failureCell = view.visualRect(model.index(2, 0));
    // A tooltip event at the centre of the failure cell, in viewport and global coordinates.
    QHelpEvent help(QEvent::ToolTip, failureCell.center(), view.viewport()->mapToGlobal(failureCell.center()));
    option.rect = failureCell;
    // True means the delegate handled the event and showed its own tooltip.
    EXPECT_TRUE(delegate->helpEvent(&help, &view, option, model.index(2, 0)));
    EXPECT_EQ(QToolTip::text(), "Failure");
}

TEST_F(ComponentsTest, ContentUnavailableCoversItsHost)
{
    QTableView table;
    table.resize(500, 300);
    auto *empty = new ContentUnavailable("No matching records", "line.3.horizontal.decrease.circle",
                                         "Adjust or clear the filter.");
    // Attached to the viewport, the overlay takes the viewport's size and follows it on resize.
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
    // An empty description hides its label instead of showing a blank line.
    empty->setDescription("");
    EXPECT_TRUE(empty->findChild<QLabel *>("unavailableDescription")->isHidden());
}

TEST_F(ComponentsTest, MasterDetailPaneShowsTheDetailOrThePlaceholderAndDeletesAReplacedDetail)
{
    MasterDetail frame;
    auto *placeholder = new QLabel("Select something");
    // setPane returns the stack it builds and names it; the placeholder is shown first.
    auto *stack = frame.setPane("pane", placeholder, MasterDetail::PaneMode::alwaysShown, {200, 300, 400});
    ASSERT_EQ(frame.pane(), stack);
    EXPECT_EQ(stack->objectName(), "pane");
    EXPECT_EQ(stack->currentWidget(), placeholder);

    // QPointer turns null when the widget is deleted, which is how these checks see a deletion.
    QPointer<QWidget> first = new QLabel("first");
    frame.setDetail(first);
    EXPECT_EQ(stack->currentWidget(), first);
    EXPECT_EQ(frame.detail(), first);
    QPointer<QWidget> second = new QLabel("second");
    frame.setDetail(second);
    EXPECT_EQ(stack->currentWidget(), second);
    EXPECT_EQ(stack->indexOf(first), -1);
    EXPECT_FALSE(first.isNull()) << "deleted later: its own handler may be what replaced it";
    // Runs the pending deferred deletions, which removes the replaced first detail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Clearing the detail brings back the placeholder and schedules the second detail for deletion
    // in the same way.
    frame.setDetail(nullptr);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());

    // A widget the screen keeps (the record inspector) stays in the pane while hidden.
    auto *kept = new QLabel("kept");
    frame.showInPane(kept);
    EXPECT_EQ(stack->currentWidget(), kept);
    frame.showInPane(nullptr);
    EXPECT_EQ(stack->currentWidget(), placeholder);
    EXPECT_EQ(kept->parentWidget(), stack);
    frame.showInPane(kept);
    EXPECT_EQ(stack->currentWidget(), kept);
}

TEST_F(ComponentsTest, RowMenusOpenOverRowsAndEmptyOnesAreDropped)
{
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) model.setItem(row, new QStandardItem(QString::number(row)));
    QTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    QList<int> asked;
    QPointer<QMenu> empty;
    // The menu factory gets the index under the cursor, or an invalid index over blank space.
    // Returning null shows nothing, and a menu without actions is dropped.
    MasterDetail::openRowMenus(&table, [&](const QModelIndex &index) -> QMenu * {
        asked << index.row();
        if (!index.isValid()) return nullptr;
        auto *menu = new QMenu(&table);
        // Row 0 gets one action. The menu for row 1 stays empty and is tracked so its deletion can
        // be seen.
        if (index.row() == 0) menu->addAction("Open");
        else empty = menu;
        return menu;
    });
    // Sends a mouse context-menu event straight to the viewport, as a right click there would.
    const auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &event);
    };
    rightClick(table.visualRect(model.index(0, 0)).center());
    // The menu for row 0 is now the open popup.
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions().first()->text(), "Open");
    const QPointer<QMenu> shown = popup;
    popup->close();
    // Closing the menu schedules its deletion; draining deferred deletions makes it happen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "a closed menu deletes itself";

    rightClick(table.visualRect(model.index(1, 0)).center());
    // The empty menu for row 1 is never shown, and it is deleted.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(empty.isNull());

    // A point below the three rows is blank space, so the factory gets an invalid index, whose row
    // is -1.
    rightClick(QPoint(5, table.viewport()->height() - 5));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The factory was asked each time, in click order, including over blank space.
    EXPECT_EQ(asked, (QList<int>{0, 1, -1}));
}

} // namespace
