/*
 * Exercises the record widgets under a fixed US English locale: the texts KeyValueRow shows and
 * copies, how BarList scales, orders and counts its bars and handles clicks, the titles, symbols
 * and tones of the severity and result badges, and how BadgeDelegate paints, sizes and explains
 * model cells. Each widget is built directly, shown, and the event loop is pumped before any size
 * or position is read, so layout has settled. Copy actions are checked through the shared system
 * clipboard. Painting is checked by rendering into an image and counting strongly red pixels
 * rather than comparing whole images.
 */
#include "Views/Records/BadgeDelegate.h"
#include "Views/Records/BarList.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/WrappedText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <gtest/gtest.h>

namespace {

class RecordsTest : public ::testing::Test {
protected:
    // Pins the default locale for each test, so grouped counts format as "12,345" and "1,234".
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Resets the locale to C so the pinned one does not leak into tests that run later.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Copy actions write to the application's shared clipboard, so tests read their result from here
// right after each trigger.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

TEST_F(RecordsTest, KeyValueRowShowsADashAndCopiesExactTexts)
{
    struct Case {
        QString key;
        QString value;
        QString shown;
        QString pairTitle;
        QString pairCopy;
    };
    // Each case pairs a key and value with what the row shows and what each copy puts on the
    // clipboard. An empty value shows a dash but copies as empty, and "Team: " keeps its trailing
    // space. The pair action's title always replaces the value with an ellipsis, while the pair
    // copy keeps commas and newlines verbatim.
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
        // Seeding the clipboard with a stale text means an action that copied nothing fails the
        // check, instead of passing on the previous case's leftover.
        QGuiApplication::clipboard()->setText("stale");
        row.copyValueAction()->trigger();
        EXPECT_EQ(clipboardText(), c.value) << "the value itself, never the dash";
        row.copyPairAction()->trigger();
        EXPECT_EQ(clipboardText(), c.pairCopy);
    }
    KeyValueRow row("Key", "old");
    // setValue must apply the same empty-to-dash rule as the constructor.
    row.setValue("");
    EXPECT_EQ(row.valueText()->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(row.valueText()->contextMenuPolicy(), Qt::CustomContextMenu) << "the row's menu, not the label's";
    EXPECT_EQ(row.keyLabel()->width(), 118);

    // Key and monospaced value share their first baseline.
    KeyValueRow mono("Arguments", "sudo -u root", true);
    // The row is shown and events are processed so the layout has placed both children before
    // their y positions are compared.
    mono.resize(400, 60);
    mono.show();
    QApplication::processEvents();
    // A child's first baseline is its top, plus its top content margin, plus its own font's
    // ascent. The value uses a monospaced font, so matching tops alone would not line the two
    // texts up.
    auto baseline = [](QWidget *text) {
        return text->y() + text->contentsMargins().top() + QFontMetrics(text->font()).ascent();
    };
    EXPECT_EQ(baseline(mono.keyLabel()), baseline(mono.valueText()));
}

TEST_F(RecordsTest, BarListScalesBarsToTheLargestCount)
{
    // barScale returns the largest count, or 1 for an empty list or all-zero counts, so bars are
    // measured against 1 rather than 0.
    EXPECT_EQ(barScale({}), 1);
    EXPECT_EQ(barScale({{"a", "a", 0}, {"b", "b", 0}}), 1) << "all zero: scale 1, not 0";
    EXPECT_EQ(barScale({{"a", "a", 3}, {"b", "b", 12}}), 12);
    struct Case {
        const char *name;
        std::vector<CountItem> items;
        std::vector<double> widths; // at a row width of 200
    };
    // Bar width is count / scale × row width, with a floor of 4. For example, 5 of 10 at 200 gives
    // 100, and 1 of 1000 gives 0.2, which is raised to 4. Every row still spans the full 200
    // whatever its bar is.
    const Case cases[] = {
        {"one item spans the row", {{"k", "only", 7}}, {200}},
        {"proportional, zero still 4 wide", {{"a", "a", 10}, {"b", "b", 5}, {"c", "c", 0}}, {200, 100, 4}},
        {"all zero: every bar 4 wide", {{"a", "a", 0}, {"b", "b", 0}}, {4, 4}},
        {"tiny share rounds up to 4", {{"a", "a", 1000}, {"b", "b", 1}}, {200, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BarList list(c.items, Style::Tone::fixed(Qt::blue));
        list.resize(200, 200);
        list.show();
        QApplication::processEvents();
        const QList<BarListRow *> rows = list.rows();
        // The row count has to match before the loop indexes both lists.
        ASSERT_EQ(size_t(rows.size()), c.widths.size());
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(rows[int(i)]->width(), 200);
            EXPECT_DOUBLE_EQ(rows[int(i)]->barWidth(), c.widths[i]);
        }
        // A list that has items carries no empty label.
        EXPECT_EQ(list.emptyLabel(), nullptr);
    }
}

TEST_F(RecordsTest, BarListRowsInOrderWithGroupedCounts)
{
    // Each item handed to the handler is copied onto the heap, so the check reads the copy and not
    // what the list passed. The copies are deleted at the end.
    std::vector<const CountItem *> selected;
    // 12345 checks that the count is grouped under the fixture's locale as "12,345", while 7 stays
    // ungrouped.
    std::vector<CountItem> items = {{"23", "execve(2)", 12345}, {"2", "fork(2)", 7}};
    // With a handler, rows are enabled and a click reports that row's item.
    BarList list(items, Style::Tone::fixed(Qt::red), true,
                 [&](const CountItem &item) { selected.push_back(new CountItem(item)); });
    list.resize(300, 100);
    list.show();
    QApplication::processEvents();
    const QList<BarListRow *> rows = list.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), "execve(2)");
    EXPECT_EQ(rows[0]->countText(), "12,345");
    EXPECT_EQ(rows[1]->countText(), "7");
    EXPECT_TRUE(rows[1]->isEnabled());
    // The click lands 5 pixels in from the row's right edge, so the row must take clicks across
    // its whole width, not only where its text starts.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(rows[1]->width() - 5, rows[1]->height() / 2));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(*selected[0], items[1]);
    for (const CountItem *item : selected) delete item;
}

TEST_F(RecordsTest, BarListWithoutHandlerHasDisabledRowsAndEmptyShowsNoData)
{
    BarList list({{"a", "alpha", 3}}, Style::Tone::fixed(Qt::blue));
    list.resize(200, 60);
    list.show();
    QApplication::processEvents();
    ASSERT_EQ(list.rows().size(), 1);
    // Without a handler, rows are disabled, and the click below must do nothing and not crash.
    EXPECT_FALSE(list.rows()[0]->isEnabled());
    QTest::mouseClick(list.rows()[0], Qt::LeftButton); // nothing to call, nothing breaks

    // An empty list shows a "No data" label instead of rows. setItems switches between the two in
    // both directions: the label goes when items arrive and comes back when they are cleared.
    BarList empty({}, Style::Tone::fixed(Qt::blue));
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.emptyLabel()->text(), "No data");
    EXPECT_TRUE(empty.rows().isEmpty());
    empty.setItems({{"x", "x", 1}});
    EXPECT_EQ(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.rows().size(), 1);
    empty.setItems({});
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_TRUE(empty.rows().isEmpty());
}

TEST_F(RecordsTest, SeverityPresentationAndBadges)
{
    struct Case {
        Severity severity;
        const char *title;
        const char *symbol;
    };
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
    // info compares equal to a role-based tone rather than a resolved colour, so it follows
    // whatever palette is active.
    EXPECT_EQ(severityStyle(Severity::info).tone, Style::Tone(Style::Role::secondaryText));

    // A result badge shows only a symbol with no text, and its tooltip carries the word.
    ResultBadge ok(true);
    EXPECT_EQ(ok.toolTip(), "Success");
    EXPECT_EQ(ok.property("symbol").toString(), "checkmark.circle.fill");
    ResultBadge failed(false);
    EXPECT_EQ(failed.toolTip(), "Failure");
    EXPECT_EQ(failed.property("symbol").toString(), "xmark.octagon.fill");
    EXPECT_TRUE(failed.text().isEmpty());
}

TEST_F(RecordsTest, BadgeDelegatePaintsBadgeCells)
{
    // Column 0 carries badge data under the custom roles: severity 4, which the size check below
    // equates with critical, then a success and a failure result. Column 1 holds a plain string,
    // which the delegate must paint without a badge.
    QStandardItemModel model(3, 2);
    model.setData(model.index(0, 0), 4, ItemRoles::severityRole);
    model.setData(model.index(1, 0), true, ItemRoles::resultRole);
    model.setData(model.index(2, 0), false, ItemRoles::resultRole);
    model.setData(model.index(0, 1), "plain text");
    QTableView view;
    // The delegate is parented to the view, which owns and deletes it.
    auto *delegate = new BadgeDelegate(&view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QApplication::processEvents();

    // An option initialised from the view carries the view's palette, font and state. Its fixed
    // 120×24 rect matches the image the cells are painted into below.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 120, 24);
    const QSize severity = delegate->sizeHint(option, model.index(0, 0));
    // The cell's width hint is the critical badge's own width plus 8, which shows that the value 4
    // is read as critical.
    EXPECT_EQ(severity.width(), SeverityBadgePainter::sizeHint(Severity::critical, false).width() + 8);

    // The critical cell gets red ink from the badge; the plain cell none.
    QImage image(120, 24, QImage::Format_ARGB32);
    // Paints one cell onto a fresh white image and counts pixels with red above 200 and green and
    // blue below 120. More than 20 such pixels counts as red ink, and none as no red at all.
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
    // Pixels the delegate leaves unpainted keep the highlight colour, so a bright sample proves
    // that the badge itself laid a light ground.
    image.fill(highlight); // the row's selection colour under the cell
    {
        QPainter painter(&image);
        delegate->paint(&painter, selected, model.index(0, 0));
    }
    // The sample is taken at x = 7, mid height, and its lightness must beat the highlight's by
    // more than 60.
    const QColor inside = image.pixelColor(4 + 3, image.height() / 2); // left padding of the capsule
    EXPECT_GT(inside.lightness(), highlight.lightness() + 60);

    // Result cells explain themselves on hover.
    const QRect failureCell = view.visualRect(model.index(2, 0));
    // visualRect is in viewport coordinates, so the global position is mapped through the
    // viewport, not the view.
    QHelpEvent help(QEvent::ToolTip, failureCell.center(), view.viewport()->mapToGlobal(failureCell.center()));
    option.rect = failureCell;
    // helpEvent returns true when it handled the tooltip, and QToolTip::text then reads back the
    // tip it showed.
    EXPECT_TRUE(delegate->helpEvent(&help, &view, option, model.index(2, 0)));
    EXPECT_EQ(QToolTip::text(), "Failure");
}

} // namespace
