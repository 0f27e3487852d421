// Every text reaches 4.5:1 against what it stands on (3:1 when it is large: 18.66 px bold or 24 px),
// as WCAG 2.1 AA asks: the style's secondary and tertiary text and every named colour it writes
// text in, against the window, the cards and the lists, in the light palette and in a dark one;
// then every label, tool button, link and coloured cell of every screen with a trail loaded, and
// the sidebar's rows:
// in the palette the window opened in, and after a desktop switched to the other one under the
// open window and back.
#include "Views/MainWindow.h"

#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Engine/BSM/Uuid.h"
#include "Views/Records/BadgeDelegate.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/StatTile.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Monitor/AlertTableModel.h"
#include "support/DarkPalette.h"
#include "support/FakeDockBadge.h"
#include "support/FakeLoginItem.h"
#include "support/FakeNotificationCenter.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStandardItemModel>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// The palettes: the application's own (light) and a dark one, set for the test and put back after.
class ContrastTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        saved = QApplication::palette();
        if (GetParam()) QApplication::setPalette(darkPalette());
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The worst contrast of the colour on any background text stands on.
    static double worst(const QColor &text, double tintUnder = 0, const QColor &tint = {})
    {
        double lowest = 21;
        for (QColor background : Style::textBackgrounds()) {
            if (tintUnder > 0) {
                const QColor wash = Style::withOpacity(tint, tintUnder);
                const double a = wash.alphaF();
                background = QColor::fromRgbF(float(wash.redF() * a + background.redF() * (1 - a)),
                                              float(wash.greenF() * a + background.greenF() * (1 - a)),
                                              float(wash.blueF() * a + background.blueF() * (1 - a)));
            }
            lowest = std::min(lowest, Style::contrast(text, background));
        }
        return lowest;
    }

    QPalette saved;
};

TEST(Contrast, MatchesTheWcagFormula)
{
    EXPECT_NEAR(Style::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Style::contrast(Qt::white, Qt::white), 1.0, 0.001);
    // The footer's old grey: 175 on 239.
    EXPECT_NEAR(Style::contrast(QColor(175, 175, 175), QColor(239, 239, 239)), 1.9, 0.05);
    // Translucent text is laid over the background first: black at 50 % on white is grey 128.
    EXPECT_NEAR(Style::contrast(QColor(0, 0, 0, 128), Qt::white), Style::contrast(QColor(127, 127, 127), Qt::white),
                0.05);
    QFont large = QApplication::font();
    large.setPointSizeF(18);
    EXPECT_EQ(Style::requiredContrast(large), 3.0);
    large.setPointSizeF(14);
    EXPECT_EQ(Style::requiredContrast(large), 4.5);
    large.setBold(true);
    EXPECT_EQ(Style::requiredContrast(large), 3.0);
}

TEST_P(ContrastTest, TheStylesTextColoursReadOnEveryBackground)
{
    EXPECT_GE(worst(Style::primaryText()), 4.5);
    EXPECT_GE(worst(Style::secondaryText()), 4.5);
    EXPECT_GE(worst(Style::tertiaryText()), 4.5);
    // Secondary stays a step stronger than tertiary.
    EXPECT_GT(Style::secondaryText().alphaF(), Style::tertiaryText().alphaF());
}

TEST_P(ContrastTest, NamedColoursReadAsText)
{
    for (const QColor &named : {Style::red(), Style::orange(), Style::yellow(), Style::green(), Style::mint(),
                                Style::teal(), Style::cyan(), Style::blue(), Style::indigo(), Style::purple(),
                                Style::pink(), Style::brown(), Style::gray(), mediumSeverityColor()}) {
        SCOPED_TRACE(named.name().toStdString());
        EXPECT_GE(worst(Style::ink(named)), 4.5);
    }
    // The severity badges' titles on their own capsules, tinted with the severity at 14 %.
    for (Severity severity : {Severity::info, Severity::low, Severity::medium, Severity::high, Severity::critical}) {
        const QColor color = severityStyle(severity).tone.color();
        SCOPED_TRACE(severityStyle(severity).title.toStdString());
        EXPECT_GE(worst(Style::ink(color, 0.14), 0.14, color), 4.5);
    }
    // White on the filled buttons (Start Capture, Start Monitoring).
    for (const QColor &fill : {Style::red(), Style::accent()})
        EXPECT_GE(Style::contrast(Qt::white, Style::fillUnderWhite(fill)), 4.5) << fill.name().toStdString();
}

// The window with a trail loaded and its first record chosen, in the palette of the moment.
struct Shown {
    Shown()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("QUILLMARSH_ALERTS_PATH", QFile::encodeName(folder.filePath("alerts.json")));
        store.setFilterDelay(std::chrono::milliseconds(0));
    }
    bool loaded()
    {
        if (!ShellFixture::load(store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"),
                                                                 ShellFixture::incidentTrail())}))
            return false;
        store.setSelectedRecordID(store.records().front().id);
        window.resize(1440, 900);
        window.show();
        return true;
    }

    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    FakeNotificationCenter notifications;
    FakeLoginItem loginItem;
    FakeDockBadge badge;
    AlertCenter alerts{AlertCenter::Platform{&notifications, &loginItem, &badge, &settings}};
    LiveMonitor live;
    AuditStore store;
    MainWindow window{ViewContext{&store, &live, &alerts}};
};

// The colour most of the image's opaque pixels other than the background have: a symbol's ink.
QColor inkOf(const QImage &image, const QColor &background)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255 && pixel.rgb() != background.rgb()) ++counts[pixel.rgb()];
        }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? background : QColor(most->first);
}

// The colour a label paints its link in: the ink of the label drawn on its window's colour.
QColor linkInk(QLabel &label)
{
    const QColor background = label.palette().color(QPalette::Window);
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(background);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return inkOf(image, background);
}

// What the window shows that must read: every visible label against the backgrounds text stands
// on, every coloured cell of the visible tables, and the sidebar's text on the sidebar.
std::vector<std::string> unreadable(const QWidget &window)
{
    std::vector<std::string> failures;
    const std::vector<QColor> backgrounds = Style::textBackgrounds();
    const auto reads = [&](const QColor &text, const QFont &font) {
        return std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor &background) {
            return Style::contrast(text, background) >= Style::requiredContrast(font);
        });
    };
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || !label->isEnabled() || label->text().isEmpty()) continue;
        const QColor text = label->palette().color(label->foregroundRole());
        if (!reads(text, label->font()))
            failures.push_back(label->text().left(40).toStdString() + " in " + text.name(QColor::HexArgb).toStdString());
        // A link in its text, as the ATT&CK technique of a finding or an alert, in the colour it is
        // painted in.
        if (label->text().contains(QStringLiteral("<a "))) {
            const QColor link = linkInk(*label);
            if (!reads(link, label->font()))
                failures.push_back(label->text().left(40).toStdString() + " link in " + link.name().toStdString());
        }
    }
    for (const QTableView *table : window.findChildren<QTableView *>()) {
        if (!table->isVisibleTo(&window) || !table->model()) continue;
        const QAbstractItemModel *model = table->model();
        for (int row = 0; row < std::min(20, model->rowCount()); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QVariant colour = model->index(row, column).data(Qt::ForegroundRole);
                if (!colour.isValid()) continue;
                const QColor text = colour.canConvert<QBrush>() ? colour.value<QBrush>().color()
                                                                : colour.value<QColor>();
                if (!reads(text, table->font()))
                    failures.push_back(table->objectName().toStdString() + " cell in "
                                       + text.name(QColor::HexArgb).toStdString());
            }
    }
    // Links (flat buttons) on any background text stands on: "Open Settings", "Expand All", "Copy".
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        if (!button->isFlat() || !button->isVisibleTo(&window) || !button->isEnabled() || button->text().isEmpty())
            continue;
        const QColor text = button->palette().color(QPalette::ButtonText);
        if (!reads(text, button->font()))
            failures.push_back(button->text().toStdString() + " link in " + text.name(QColor::HexArgb).toStdString());
    }
    // Tool buttons' titles on what they stand on, those with a style sheet too.
    for (const QToolButton *button : window.findChildren<QToolButton *>()) {
        if (!button->isVisibleTo(&window) || !button->isEnabled() || button->text().isEmpty()) continue;
        const QColor background = button->parentWidget()->palette().color(QPalette::Window);
        const double ratio = Style::contrast(button->palette().color(QPalette::ButtonText), background);
        if (ratio < Style::textContrast)
            failures.push_back(button->text().toStdString() + " button at " + std::to_string(ratio));
    }
    if (const auto *sidebar = window.findChild<QWidget *>(QStringLiteral("sidebarList"))) {
        const QPalette palette = sidebar->palette();
        for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text}) {
            const double ratio = Style::contrast(palette.color(text), palette.color(QPalette::Base));
            if (ratio < Style::textContrast) failures.push_back("sidebar text at " + std::to_string(ratio));
        }
        if (Style::contrast(Style::secondaryText(), palette.color(QPalette::Base)) < Style::textContrast)
            failures.push_back("sidebar section titles");
    }
    return failures;
}

// A widget under a style sheet keeps the palette it had when the sheet was set: each sheet must be
// set through the style, which sets it again for a new palette. The widgets whose sheet is not.
std::vector<std::string> sheetsLeftInThePalette(const QWidget &window)
{
    std::vector<std::string> left;
    for (const QWidget *widget : window.findChildren<QWidget *>())
        if (!widget->styleSheet().isEmpty()
            && !widget->findChild<QObject *>(QStringLiteral("restyle:styleSheet"), Qt::FindDirectChildrenOnly))
            left.push_back(widget->metaObject()->className() + (" " + widget->objectName().toStdString()));
    return left;
}

// Every label and every coloured cell the screens show, with a trail loaded and its record chosen.
TEST_P(ContrastTest, EveryTextTheScreensShowReads)
{
    Shown shown;
    ASSERT_TRUE(shown.loaded());
    AuditStore &store = shown.store;
    MainWindow &window = shown.window;

    for (Screen screen : allScreens) {
        store.setScreen(screen);
        settlePool();
        SCOPED_TRACE(rawValue(screen));
        EXPECT_EQ(unreadable(window), std::vector<std::string>());
    }
    // The Events footer that read at 1.9:1: "#1 · 93 bytes · 5 tokens".
    store.setScreen(Screen::events);
    settlePool();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto *footer = window.findChild<QLabel *>(QStringLiteral("selectedRecord"));
    ASSERT_TRUE(footer && footer->isVisibleTo(&window) && !footer->text().isEmpty());
    EXPECT_GE(Style::contrast(footer->palette().color(QPalette::WindowText), window.palette().color(QPalette::Window)),
              4.5);
}

// A badge or symbol on a selected row stands out 3:1 from the selection colour: the result badges
// the Events table shows as icons and the other tables paint, and the process rows' symbols.
TEST_P(ContrastTest, BadgesOnASelectedRowStandOutFromTheSelection)
{
    const QColor selection = QApplication::palette().color(QPalette::Highlight);
    for (const QColor &named : {Style::green(), Style::red(), Style::orange(), Style::secondaryText()})
        EXPECT_GE(Style::contrast(Style::onSelection(named), selection), 3.0) << named.name().toStdString();

    for (bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        const QIcon icon = symbolIcon(ResultBadgePainter::symbol(success),
                                      Style::Tone::fixed(ResultBadgePainter::color(success)));
        EXPECT_GE(Style::contrast(inkOf(icon.pixmap(QSize(32, 32), QIcon::Selected).toImage(), selection), selection),
                  3.0);

        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), success, ItemRoles::resultRole);
        BadgeDelegate delegate;
        QImage cell(QSize(48, 28), QImage::Format_ARGB32);
        cell.fill(selection);
        QStyleOptionViewItem option;
        option.rect = cell.rect();
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
        {
            QPainter painter(&cell);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        EXPECT_GE(Style::contrast(inkOf(cell, selection), selection), 3.0);
    }
}

// A desktop switching between light and dark under the open window: every colour and opacity is
// worked out again, on every screen, and once more on the way back.
TEST_P(ContrastTest, EveryTextReadsAfterThePaletteSwitchesUnderTheOpenWindow)
{
    Shown shown;
    ASSERT_TRUE(shown.loaded());
    AuditStore &store = shown.store;
    MainWindow &window = shown.window;

    const QPalette opened = QApplication::palette();
    const QPalette other = GetParam() ? saved : darkPalette();
    // Secondary and tertiary text take the opacity the new palette needs, not a colour that reads.
    const auto tones = [&] {
        const auto colour = [&](const char *name) {
            const auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->palette().color(QPalette::WindowText).name(QColor::HexArgb).toStdString() : "none";
        };
        return std::pair{colour("screenSubtitle"), colour("selectedRecord")};
    };
    const auto expectedTones = [] {
        return std::pair{Style::secondaryText().name(QColor::HexArgb).toStdString(),
                         Style::tertiaryText().name(QColor::HexArgb).toStdString()};
    };
    for (Screen screen : allScreens) {
        store.setScreen(screen);
        settlePool();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SCOPED_TRACE(rawValue(screen));
        for (const bool back : {false, true}) {
            QApplication::setPalette(back ? opened : other);
            QCoreApplication::processEvents();
            const char *when = back ? "switched back" : "switched";
            EXPECT_EQ(unreadable(window), std::vector<std::string>()) << when;
            EXPECT_EQ(sheetsLeftInThePalette(window), std::vector<std::string>()) << when;
            if (screen == Screen::events) {
                EXPECT_EQ(tones(), expectedTones()) << when;
            }
        }
    }
}

// Links read on what they stand on as every text does, in the palette the window opened in and
// after a switch to the other one and back: the Background Monitor's "Open Settings" beside
// turned-off notifications and beside a login item waiting for approval (in the accent itself
// 3.5:1 on a light card, 3.2:1 on a dark one), and a finding's ATT&CK technique (the palette's own
// link colour, pure blue on a dark window).
TEST_P(ContrastTest, LinksReadInEitherPaletteAndAfterASwitch)
{
    Shown shown;
    shown.notifications.authorization = NotificationAuthorization::denied;
    shown.loginItem.current = LoginItemStatus::requiresApproval;
    ASSERT_TRUE(shown.loaded());
    const QPalette opened = QApplication::palette();
    const QPalette other = GetParam() ? saved : darkPalette();
    // The worst contrast of every link the screen shows now, and how many there are.
    const auto links = [&] {
        double lowest = 21;
        int count = 0;
        for (const QPushButton *button : shown.window.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Open Settings") && button->isVisibleTo(&shown.window)) {
                lowest = std::min(lowest, worst(button->palette().color(QPalette::ButtonText)));
                ++count;
            }
        for (QLabel *label : shown.window.findChildren<QLabel *>(QStringLiteral("techniqueLink")))
            if (label->isVisibleTo(&shown.window)) {
                lowest = std::min(lowest, worst(linkInk(*label)));
                ++count;
            }
        return std::pair{count, lowest};
    };
    const auto readInEveryPalette = [&](int count) {
        ASSERT_TRUE(waitUntil([&] { return links().first == count; }));
        EXPECT_GE(links().second, 4.5) << "opened";
        for (const bool back : {false, true}) {
            QApplication::setPalette(back ? opened : other);
            QCoreApplication::processEvents();
            EXPECT_GE(links().second, 4.5) << (back ? "switched back" : "switched");
        }
    };

    shown.store.setScreen(Screen::monitor);
    settlePool();
    readInEveryPalette(2);

    shown.store.setScreen(Screen::findings);
    settlePool();
    auto *table = shown.window.findChild<QTableView *>(QStringLiteral("findingsTable"));
    ASSERT_TRUE(table && table->model()->rowCount() > 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    readInEveryPalette(1);
}

// The most contrast any pixel of the widget, as the window shows it, has against the colour most
// of its pixels have (what it stands on): a small text's strokes are thinner than a pixel and
// never reach the colour they are drawn in.
double peakContrast(QWidget &window, const QWidget &widget)
{
    const QImage image = window.grab(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size())).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    const QColor background(std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first);
    double peak = 1;
    for (const auto &[pixel, count] : counts) peak = std::max(peak, Style::contrast(QColor(pixel), background));
    return peak;
}

// Links (flat buttons) read at 4.5:1 as their pixels show them, at every size they are drawn: the
// alert detail's "Copy" and the inspector's "Expand All" in caption size (3.4:1 and 4.2:1 with
// the link colour of body text), in the palette the window opened in and after a switch.
TEST_P(ContrastTest, LinksReadFromTheirPixels)
{
    Shown shown;
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.key = "clock|key";
    alert.eventTime = alert.raisedAt = 1700000001;
    alert.severityRaw = 2;
    alert.rule = "System clock changed";
    alert.summary = "settimeofday() by curl";
    alert.evidence = {"header, first"};
    shown.alerts.setAlerts({alert});
    shown.notifications.authorization = NotificationAuthorization::denied;
    ASSERT_TRUE(shown.loaded());
    const QPalette other = GetParam() ? saved : darkPalette();

    const auto links = [&] {
        std::map<std::string, double> peaks;
        for (QPushButton *button : shown.window.findChildren<QPushButton *>())
            if (button->isFlat() && button->isVisibleTo(&shown.window) && !button->text().isEmpty())
                peaks[button->text().toStdString()] = peakContrast(shown.window, *button);
        return peaks;
    };
    const auto below = [&](const std::map<std::string, double> &peaks) {
        std::vector<std::string> failing;
        for (const auto &[text, peak] : peaks)
            if (peak < Style::textContrast) failing.push_back(text + " at " + std::to_string(peak));
        return failing;
    };
    shown.store.setScreen(Screen::monitor);
    settlePool();
    auto *alerts = shown.window.findChild<QTableView *>(QStringLiteral("alertTable"));
    ASSERT_TRUE(alerts && alerts->model()->rowCount() == 1);
    QTest::mouseClick(alerts->viewport(), Qt::LeftButton, {}, alerts->visualRect(alerts->model()->index(0, 1)).center());
    settlePool();
    std::map<std::string, double> monitor = links();
    ASSERT_TRUE(monitor.count("Copy"));
    EXPECT_EQ(below(monitor), std::vector<std::string>()) << "opened";

    shown.store.setScreen(Screen::events);
    settlePool();
    ASSERT_TRUE(waitUntil([&] { return links().count("Expand All") > 0; }));
    EXPECT_EQ(below(links()), std::vector<std::string>()) << "opened";

    QApplication::setPalette(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(below(links()), std::vector<std::string>()) << "switched";
    shown.store.setScreen(Screen::monitor);
    settlePool();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    alerts = shown.window.findChild<QTableView *>(QStringLiteral("alertTable"));
    ASSERT_TRUE(alerts);
    QTest::mouseClick(alerts->viewport(), Qt::LeftButton, {}, alerts->visualRect(alerts->model()->index(0, 1)).center());
    settlePool();
    monitor = links();
    ASSERT_TRUE(monitor.count("Copy"));
    EXPECT_EQ(below(monitor), std::vector<std::string>()) << "switched";
}

// What a view worked out itself from the accent follows a switch too: the tiles' tinted symbols
// and the unacknowledged dots of the alert table.
TEST_P(ContrastTest, TintsAndDotsFollowThePaletteSwitchUnderTheOpenWindow)
{
    Shown shown;
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.kind = MonitorAlert::Kind::finding;
    alert.rule = "System clock changed";
    alert.summary = "settimeofday() by orvik";
    alert.raisedAt = 1700000000;
    shown.alerts.setAlerts({alert});
    ASSERT_TRUE(shown.loaded());
    const QPalette opened = QApplication::palette();
    const QPalette other = GetParam() ? saved : darkPalette();
    ASSERT_NE(opened.color(QPalette::Highlight), other.color(QPalette::Highlight));
    const QColor clear(Qt::transparent);

    shown.store.setScreen(Screen::dashboard);
    settlePool();
    const QList<StatTile *> tiles = shown.window.findChildren<StatTile *>();
    QList<StatTile *> accented;
    for (StatTile *tile : tiles)
        if (tile->tint() == Style::accent()) accented << tile;
    ASSERT_FALSE(accented.isEmpty());
    for (const bool back : {false, true}) {
        QApplication::setPalette(back ? opened : other);
        QCoreApplication::processEvents();
        SCOPED_TRACE(back ? "switched back" : "switched");
        for (StatTile *tile : accented) {
            EXPECT_EQ(tile->tint(), Style::accent());
            const auto *symbol = tile->findChild<QLabel *>(QStringLiteral("tileSymbol"));
            ASSERT_TRUE(symbol);
            EXPECT_EQ(inkOf(symbol->pixmap().toImage(), clear).rgb(), Style::accent().rgb())
                << tile->title().toStdString();
        }
    }

    shown.store.setScreen(Screen::monitor);
    settlePool();
    const auto *table = shown.window.findChild<QTableView *>(QStringLiteral("alertTable"));
    ASSERT_TRUE(table && table->model()->rowCount() == 1);
    const QModelIndex dot = table->model()->index(0, AlertTableModel::dotColumn);
    const auto dotColour = [&] {
        const QIcon icon = dot.data(Qt::DecorationRole).value<QIcon>();
        return inkOf(icon.pixmap(QSize(7, 7)).toImage(), clear).rgb();
    };
    for (const bool back : {false, true}) {
        QApplication::setPalette(back ? opened : other);
        QCoreApplication::processEvents();
        EXPECT_EQ(dotColour(), Style::accent().rgb()) << (back ? "switched back" : "switched");
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

} // namespace
