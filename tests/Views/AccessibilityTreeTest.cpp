// What assistive technology finds on every screen, walking the accessibility tree down from the
// window as a screen reader does: every control and every text has a name or a value, every chart
// a description of what it shows, and the hex dump's bytes read as text. Only what merely holds
// others (panes, groups, splitters, rules) and pictures beside a text may go unnamed, and not
// when the keyboard stops on them.
#include "Views/MainWindow.h"

#include "Engine/BSM/Uuid.h"
#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Views/Kit/Expander.h"
#include "Views/Records/LineBox.h"
#include "Views/Records/RecordInspector.h"
#include "Views/ContentView.h"
#include "Views/ScreenWidget.h"
#include "support/FakeAlertPlatform.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Roles of what only holds other things.
const QSet<QAccessible::Role> holders = {
    QAccessible::Client,  QAccessible::Pane,      QAccessible::Grouping, QAccessible::Splitter,
    QAccessible::Border,  QAccessible::Separator, QAccessible::Grip,     QAccessible::LayeredPane,
    QAccessible::ToolBar, QAccessible::MenuBar,   QAccessible::Window,   QAccessible::ScrollBar,
    QAccessible::Graphic,
};
// Roles whose parts a reader does not walk into: their name or value says it all, and an item
// view's cells come from its model (checked on the models).
const QSet<QAccessible::Role> wholes = {
    QAccessible::Button,         QAccessible::CheckBox, QAccessible::RadioButton,  QAccessible::ButtonMenu,
    QAccessible::ButtonDropDown, QAccessible::ComboBox, QAccessible::EditableText, QAccessible::StaticText,
    QAccessible::Table,          QAccessible::List,     QAccessible::Tree,         QAccessible::Chart,
    QAccessible::Link,
};

std::string describe(QAccessibleInterface *node)
{
    const QWidget *widget = qobject_cast<const QWidget *>(node->object());
    std::string text = widget ? widget->metaObject()->className() : "item";
    for (const QWidget *up = widget; up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) return text + " in " + up->objectName().toStdString();
    return text;
}

// The nodes under this one that say nothing, or, for a chart, do not say what it shows.
void silentNodes(QAccessibleInterface *node, const QWidget *window, std::vector<std::string> &silent)
{
    if (!node) return;
    const auto *widget = qobject_cast<const QWidget *>(node->object());
    if (widget && !widget->isVisibleTo(window)) return;
    const QAccessible::Role role = node->role();
    const bool focusable = widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled();
    const bool named = !node->text(QAccessible::Name).trimmed().isEmpty()
                       || !node->text(QAccessible::Value).trimmed().isEmpty();
    if ((!holders.contains(role) || focusable) && !named) silent.push_back(describe(node));
    if (role == QAccessible::Chart && node->text(QAccessible::Description).isEmpty())
        silent.push_back(describe(node) + " (no description)");
    if (wholes.contains(role)) return;
    for (int i = 0; i < node->childCount(); ++i) silentNodes(node->child(i), window, silent);
}

class AccessibilityTreeTest : public ::testing::Test, public FakeAlertPlatform {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("QUILLMARSH_ALERTS_PATH", QFile::encodeName(folder.filePath(QStringLiteral("alerts.json"))));
        alerts = std::make_unique<AlertCenter>(platform());
        store.setFilterDelay(std::chrono::milliseconds(0));
        ASSERT_TRUE(ShellFixture::load(store, {ShellFixture::writeTrail(folder, QStringLiteral("incident.bsm"),
                                                                        ShellFixture::incidentTrail())}));
        MonitorAlert alert;
        alert.id = Uuid::random();
        alert.key = "clock|key";
        alert.eventTime = alert.raisedAt = 1700000001;
        alert.severityRaw = 2;
        alert.kind = MonitorAlert::Kind::finding;
        alert.rule = "System clock changed";
        alert.category = "Defense Evasion";
        alert.technique = "T1070.006";
        alert.user = "alice";
        alert.summary = "settimeofday() by curl";
        alert.explanation = "The clock moved.";
        alert.evidence = {"header, first"};
        alerts->setAlerts({alert});
        store.setSelectedRecordID(store.records().front().id);
        window = std::make_unique<MainWindow>(ViewContext{&store, &live, alerts.get()});
        window->resize(1280, 800);
        window->show();
    }

    ScreenWidget *open(Screen screen)
    {
        store.setScreen(screen);
        settlePool();
        // The record inspector adds the rows past its first screenful a slice a turn.
        EXPECT_TRUE(waitUntil([this] {
            const auto inspectors = window->findChildren<RecordInspector *>();
            return std::none_of(inspectors.begin(), inspectors.end(),
                                [](const RecordInspector *inspector) { return inspector->isFilling(); });
        }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScreenWidget *shown = window->content()->currentScreen();
        // A row selected where the screen has a list, so that its detail shows.
        if (auto *view = shown ? qobject_cast<QAbstractItemView *>(shown->mainView()) : nullptr;
            view && view->model()->rowCount() > 0 && screen != Screen::events) {
            view->setCurrentIndex(view->model()->index(0, 0));
            settlePool();
        }
        return shown;
    }

    QTemporaryDir folder;
    std::unique_ptr<AlertCenter> alerts;
    LiveMonitor live;
    AuditStore store;
    std::unique_ptr<MainWindow> window;
};

TEST_F(AccessibilityTreeTest, EveryControlAndTextOfEveryScreenHasANameAndEveryChartADescription)
{
    for (Screen screen : allScreens) {
        SCOPED_TRACE(rawValue(screen));
        ASSERT_TRUE(open(screen));
        if (screen == Screen::events) {
            // Every token row and the raw record open too.
            for (Expander *expander : window->findChildren<Expander *>())
                if (!expander->isExpanded()) expander->headerButton()->click();
            settlePool();
        }
        std::vector<std::string> silent;
        silentNodes(QAccessible::queryAccessibleInterface(window.get()), window.get(), silent);
        EXPECT_EQ(silent, std::vector<std::string>());
    }
}

// The hex dump paints its lines: a reader is given them as text, and the toggles over it and over
// each token say what they open.
TEST_F(AccessibilityTreeTest, TheHexDumpReadsAsTextAndTheExpandersSayWhatTheyOpen)
{
    open(Screen::events);
    QStringList headers;
    // The expanders' headers and the token rows'.
    for (QAbstractButton *header : window->findChildren<QAbstractButton *>(QStringLiteral("expanderHeader")))
        if (header->isVisibleTo(window.get()))
            headers << QAccessible::queryAccessibleInterface(header)->text(QAccessible::Name);
    auto *raw = window->findChild<Expander *>(QStringLiteral("rawRecord"));
    ASSERT_TRUE(raw);
    raw->headerButton()->click();
    settlePool();
    EXPECT_TRUE(headers.contains(QStringLiteral("Raw record (%1 bytes)").arg(store.records().front().raw().size())))
        << headers.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(headers.begin(), headers.end(), [](const QString &name) {
        return name.startsWith(QLatin1String("header, 0x14"));
    })) << headers.join(" | ").toStdString();

    auto *dump = window->findChild<LineBox *>(QStringLiteral("hexDump"));
    ASSERT_TRUE(dump && dump->isVisibleTo(window.get()));
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(dump);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::StaticText);
    const QString text = node->text(QAccessible::Value);
    EXPECT_EQ(node->text(QAccessible::Name), text);
    // The record's first bytes, as the dump's first line shows them.
    const auto bytes = store.records().front().raw();
    const QString first =
        QStringLiteral("%1 %2").arg(bytes[0], 2, 16, QLatin1Char('0')).arg(bytes[1], 2, 16, QLatin1Char('0'));
    EXPECT_TRUE(text.startsWith(dump->source().line(0, dump->columns()))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(first)) << first.toStdString() << " in " << text.left(80).toStdString();
    EXPECT_EQ(text.count(u'\n') + 1, int(dump->lastShownLine() - dump->firstShownLine() + 1));
}

} // namespace
