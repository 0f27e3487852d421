// What the style keeps of a widget across a switch of the application palette (a desktop going
// dark under the open window): the latest restyle under each key, the colours chosen by role worked
// out anew, fixed colours left as they are even where they equal a role's colour, and style sheets
// set again so that what they style takes the new palette.
#include "Views/Kit/StatTile.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

namespace {

// Two palettes whose accent and separator are named colours, so that a colour chosen by value
// cannot be told from one chosen by role.
QPalette paletteWith(const QColor &window, const QColor &text, const QColor &accent, const QColor &separator)
{
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Mid, separator);
    return palette;
}

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QApplication::palette();
        QApplication::setPalette(light);
    }
    void TearDown() override { QApplication::setPalette(saved); }

    static void switchTo(const QPalette &palette)
    {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }

    const QPalette light = paletteWith(QColor(240, 240, 240), Qt::black, Style::blue(), Style::gray());
    const QPalette dark = paletteWith(QColor(45, 45, 48), QColor(235, 235, 235), Style::indigo(), Style::brown());
    QPalette saved;
};

// The colour most of the picture's opaque pixels have: a symbol's ink.
QRgb inkOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() == 255) ++counts[pixel.rgb()];
    QRgb most = 0;
    int highest = 0;
    for (const auto &[rgb, count] : counts)
        if (count > highest) std::tie(most, highest) = std::tie(rgb, count);
    return most;
}

TEST_F(StyleTest, ALaterRestyleUnderTheSameKeyReplacesTheEarlierOne)
{
    QWidget widget;
    int first = 0, second = 0, other = 0;
    Style::keepStyled(&widget, "tint", [&] { ++first; });
    Style::keepStyled(&widget, "other", [&] { ++other; });
    Style::keepStyled(&widget, "tint", [&] { ++second; });
    // Each runs once when it is kept.
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(1, 1, 1));

    switchTo(dark);
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(1, 2, 2)) << "the replaced restyle ran again";
    switchTo(light);
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(1, 3, 3));
}

// A colour becomes a tone only by name: one handed over where a tone is asked for (a role's colour
// of the moment) would quietly stop following the palette, so it does not compile.
static_assert(!std::is_convertible_v<QColor, Style::Tone>);
static_assert(!std::is_convertible_v<Qt::GlobalColor, Style::Tone>);
static_assert(std::is_convertible_v<Style::Role, Style::Tone>);

// The light palette's accent is the named blue and its separator the named gray: a label, a symbol
// and a tile given those named colours keep them after the switch, while the same given by role
// take the new palette's.
TEST_F(StyleTest, RolesFollowTheNewPaletteAndNamedColoursStayThemselves)
{
    ASSERT_EQ(Style::accent(), Style::blue());
    ASSERT_EQ(Style::separator(), Style::gray());
    struct Shown {
        const char *name;
        Style::Tone tone;
        QColor afterSwitch; // the symbol's and the tile's colour in the dark palette
    };
    const Shown cases[] = {
        {"accent role", Style::Role::accent, Style::indigo()},
        {"named blue, the light accent", Style::Tone::fixed(Style::blue()), Style::blue()},
        {"separator role", Style::Role::separator, Style::brown()},
        {"named gray, the light separator", Style::Tone::fixed(Style::gray()), Style::gray()},
    };
    for (const Shown &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel symbol;
        setSymbol(&symbol, Symbol::flameFill, 24, c.tone);
        StatTile tile(QStringLiteral("Records"), QStringLiteral("1"), QString(), Symbol::flameFill, c.tone);
        QLabel text(QStringLiteral("text"));
        Style::setTextStyle(&text, Style::body(), c.tone);
        const QColor lightText = text.palette().color(QPalette::WindowText);
        EXPECT_EQ(inkOf(symbol.pixmap()), c.tone.color().rgb());

        switchTo(dark);
        EXPECT_EQ(inkOf(symbol.pixmap()), c.afterSwitch.rgb());
        EXPECT_EQ(tile.tint(), c.afterSwitch);
        // A role's text takes the role's new colour; a named colour as text is itself made
        // legible, never the new accent or separator.
        const QColor darkText = text.palette().color(QPalette::WindowText);
        if (c.tone.role()) {
            EXPECT_EQ(darkText, c.afterSwitch);
        } else {
            EXPECT_EQ(darkText, Style::ink(c.tone.color()));
            EXPECT_NE(darkText, Style::accent());
            EXPECT_NE(darkText, Style::separator());
        }
        switchTo(light);
        EXPECT_EQ(text.palette().color(QPalette::WindowText), lightText);
    }
}

// A widget with a style sheet, and one under it, keep the palette they had when the sheet was set;
// the style sets the sheet again, so both take the new one.
TEST_F(StyleTest, WhatAStyleSheetStylesTakesTheNewPalette)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *button = new QToolButton(&window);
    button->setText(QStringLiteral("Export"));
    Style::setStyleSheet(button, QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto *holder = new QWidget(&window);
    Style::setStyleSheet(holder, QStringLiteral("background: transparent"));
    auto *holderColumn = new QVBoxLayout(holder);
    auto *inner = new QLabel(QStringLiteral("inside"), holder);
    // One whose own colour the style keeps too: the sheet set again must not take it back.
    auto *secondary = new QLabel(QStringLiteral("secondary"), holder);
    Style::setTextStyle(secondary, Style::body(), Style::Role::secondaryText);
    holderColumn->addWidget(inner);
    holderColumn->addWidget(secondary);
    // A sheet that names a role's colour has it from the palette of the moment.
    auto *link = new QToolButton(&window);
    link->setText(QStringLiteral("Open Settings"));
    Style::setStyleSheet(link, [] { return QStringLiteral("QToolButton { color: %1; }").arg(Style::link().name()); });
    column->addWidget(button);
    column->addWidget(holder);
    column->addWidget(link);
    window.show();
    QCoreApplication::processEvents();

    const auto name = [](const QColor &color) { return color.name().toStdString(); };
    for (const QPalette &palette : {dark, light}) {
        switchTo(palette);
        EXPECT_EQ(name(button->palette().color(QPalette::ButtonText)), name(palette.color(QPalette::ButtonText)));
        EXPECT_EQ(name(inner->palette().color(QPalette::WindowText)), name(palette.color(QPalette::WindowText)));
        EXPECT_EQ(secondary->palette().color(QPalette::WindowText).name(QColor::HexArgb).toStdString(),
                  Style::secondaryText().name(QColor::HexArgb).toStdString());
        EXPECT_EQ(name(link->palette().color(QPalette::ButtonText)), name(Style::link()));
    }
}

} // namespace
