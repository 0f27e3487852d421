/*
 * Tests the sidebar list against a real AuditStore, LiveMonitor and AlertCenter, with AlertCenter
 * built on fake notification and login items. Each test drives one of those sources and reads back
 * what the sidebar exposes: item data roles for badge text, badge alert and live dot, the
 * accessible text, the current item and the footer labels. SetUp builds the sidebar last, after
 * every object it observes. Members are destroyed in reverse order, so the sidebar goes first and
 * the alert center goes before the fakes and settings it points at.
 */
#include "Views/Sidebar.h"

#include "support/FakeLoginItem.h"
#include "support/FakeNotificationCenter.h"
#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "support/ShellFixture.h"

#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the locale so grouped counts ("1,234") and the footer's dates can be compared with
        // fixed English text.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A failed ASSERT in SetUp stops SetUp here, so no test runs against a half-built fixture.
        ASSERT_TRUE(m_folder.isValid());
        // The settings live in an ini file inside the temporary folder, so they are removed along
        // with the folder.
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        m_alerts = std::make_unique<AlertCenter>(
            AlertCenter::Platform{&m_notifications, &m_login, nullptr, m_settings.get()});
        // Starts with no monitor alerts, so every badge is empty at first, as the second test
        // expects.
        m_alerts->setAlerts({});
        m_sidebar = std::make_unique<Sidebar>(ViewContext{&m_store, &m_live, m_alerts.get()});
        // Shown, because QWidget::isVisible on the footer is false while its parent is hidden, and
        // the footer checks rely on it.
        m_sidebar->resize(220, 860);
        m_sidebar->show();
    }

    // An empty string here means no badge is painted; a count of zero must read as empty, never as
    // "0".
    QString badge(Screen screen) const { return m_sidebar->item(screen)->data(Sidebar::badgeRole).toString(); }
    // True when the badge is drawn in the alert colour rather than the plain one.
    bool orange(Screen screen) const { return m_sidebar->item(screen)->data(Sidebar::badgeAlertRole).toBool(); }

    QTemporaryDir m_folder;
    FakeNotificationCenter m_notifications;
    FakeLoginItem m_login;
    std::unique_ptr<QSettings> m_settings;
    AuditStore m_store;
    LiveMonitor m_live;
    std::unique_ptr<AlertCenter> m_alerts;
    std::unique_ptr<Sidebar> m_sidebar;
};

// The list holds 13 rows: three section headers, each followed by its screens, ten screens in all.
TEST_F(SidebarTest, ThreeSectionsOfTenRowsTitledAfterTheirScreens)
{
    QStringList texts;
    for (int row = 0; row < m_sidebar->list()->count(); ++row) texts << m_sidebar->list()->item(row)->text();
    EXPECT_EQ(texts,
              (QStringList{"Analysis", "Overview", "Events", "Processes", "Findings", "Network", "Collection",
                           "Live Monitor", "Background Monitor", "Trail Files", "System", "Audit Setup", "Reference"}));
    // Header rows lack ItemIsSelectable, so none of them can become the current item.
    for (const QString header : {"Analysis", "Collection", "System"})
        EXPECT_FALSE(m_sidebar->list()->findItems(header, Qt::MatchExactly).first()->flags() & Qt::ItemIsSelectable);
}

TEST_F(SidebarTest, BadgesFollowTheStoreAndShowNothingAtZero)
{
    // Every screen starts without a badge; rawValue names the failing screen in the message.
    for (Screen screen : allScreens) EXPECT_TRUE(badge(screen).isEmpty()) << rawValue(screen);
    // With nothing loaded there is no span, so the footer stays hidden.
    EXPECT_FALSE(m_sidebar->footer()->isVisible());

    const QString path = ShellFixture::writeTrail(m_folder, QStringLiteral("incident.bsm"),
                                                  ShellFixture::incidentTrail());
    ASSERT_TRUE(ShellFixture::load(m_store, {path}));
    EXPECT_EQ(badge(Screen::events), QString::number(m_store.records().size()));
    // The accessible text appends the badge after the title, so "Events, N" is what a screen
    // reader hears.
    EXPECT_EQ(m_sidebar->item(Screen::events)->data(Qt::AccessibleTextRole).toString(),
              "Events, " + QString::number(m_store.records().size()))
        << "the painted badge is read after the title";
    EXPECT_FALSE(orange(Screen::events));
    EXPECT_EQ(badge(Screen::processes), QString::number(m_store.processes().size()));
    EXPECT_EQ(badge(Screen::sources), QStringLiteral("1"));
    int64_t serious = 0, minor = 0;
    // Splits findings at Severity::medium. The ASSERT below makes sure the fixture has serious
    // findings, so the orange check means something.
    for (const Finding &finding : m_store.findings()) (finding.severity >= Severity::medium ? serious : minor) += 1;
    ASSERT_GT(serious, 0);
    EXPECT_EQ(badge(Screen::findings), QString::number(serious));
    EXPECT_TRUE(orange(Screen::findings));
    // These screens never carry a badge, even with a trail loaded.
    for (Screen none : {Screen::dashboard, Screen::network, Screen::live, Screen::setup, Screen::reference})
        EXPECT_TRUE(badge(none).isEmpty()) << rawValue(none);

    m_store.closeAll();
    // closeAll's effect is awaited rather than assumed to be immediate; after it, the counted
    // badges go back to empty, not "0".
    ASSERT_TRUE(waitUntil([&] { return m_store.records().empty(); }));
    for (Screen screen : {Screen::events, Screen::processes, Screen::findings, Screen::sources})
        EXPECT_TRUE(badge(screen).isEmpty()) << rawValue(screen);
}

TEST_F(SidebarTest, FindingsBadgeCountsOnlyMediumAndAbove)
{
    // The sample has findings of every weight; info and low ones are left out of the count.
    m_store.openSample();
    // openSample loads in the background, so the test waits, up to guardLimitMs, until loading
    // ends and findings exist.
    ASSERT_TRUE(waitUntil([&] { return !m_store.isLoading() && !m_store.findings().empty(); }, guardLimitMs));
    int64_t serious = 0, minor = 0;
    for (const Finding &finding : m_store.findings()) (finding.severity >= Severity::medium ? serious : minor) += 1;
    // Requires at least one info or low finding, so the exclusion from the count is actually
    // exercised.
    ASSERT_GT(minor, 0);
    EXPECT_EQ(badge(Screen::findings), QString::number(serious));
    m_store.closeAll();
    ASSERT_TRUE(waitUntil([&] { return m_store.records().empty(); }));

    // A trail of plain reads has no findings at all: no badge, not "0".
    ASSERT_TRUE(ShellFixture::load(m_store, {ShellFixture::writeTrail(m_folder, QStringLiteral("reads.bsm"),
                                                                      TestBSM::openReadRecords(4))}));
    EXPECT_TRUE(badge(Screen::findings).isEmpty());
}

TEST_F(SidebarTest, MonitorBadgeCountsUnacknowledgedAlertsGroupedWithoutATrail)
{
    // 1234 alerts, each with its own random id. Under the US locale the badge shows them grouped
    // as "1,234".
    std::vector<MonitorAlert> alerts(1234);
    for (MonitorAlert &alert : alerts) alert.id = Uuid::random();
    m_alerts->setAlerts(alerts);
    EXPECT_EQ(badge(Screen::monitor), QStringLiteral("1,234"));
    EXPECT_TRUE(orange(Screen::monitor));
    // Once every alert is acknowledged, nothing is left to count and the badge disappears.
    m_alerts->acknowledgeAll();
    EXPECT_TRUE(badge(Screen::monitor).isEmpty());
}

TEST_F(SidebarTest, LiveDotShowsOnlyWhileCapturing)
{
    // The dot is on only in the Running state; Starting and Failed both leave it off.
    const auto dot = [&] { return m_sidebar->item(Screen::live)->data(Sidebar::liveDotRole).toBool(); };
    EXPECT_FALSE(dot());
    m_live.setState(LiveMonitor::Starting{});
    EXPECT_FALSE(dot());
    m_live.setState(LiveMonitor::Running{});
    EXPECT_TRUE(dot());
    m_live.setState(LiveMonitor::Failed{"gone"});
    EXPECT_FALSE(dot());
}

TEST_F(SidebarTest, SelectionAndStoreScreenFollowEachOtherWithoutLoops)
{
    // Counts screenChanged emissions, to prove that the sidebar and the store update each other
    // without a second, echoed change.
    QSignalSpy changes(&m_store, &AuditStore::screenChanged);
    m_store.setScreen(Screen::reference);
    EXPECT_EQ(m_sidebar->list()->currentItem(), m_sidebar->item(Screen::reference));
    // One emission: the sidebar following the store must not set the screen back again.
    EXPECT_EQ(changes.count(), 1);

    m_sidebar->list()->setCurrentItem(m_sidebar->item(Screen::events));
    EXPECT_EQ(m_store.screen(), Screen::events);
    // Selecting a row sets the store's screen, adding exactly one emission.
    EXPECT_EQ(changes.count(), 2);

    // Clearing the selection keeps the screen, and the row stays selected.
    m_sidebar->list()->setCurrentRow(-1);
    // The sidebar puts the row back and leaves the store alone, so the count stays at 2.
    EXPECT_EQ(m_store.screen(), Screen::events);
    EXPECT_EQ(m_sidebar->list()->currentItem(), m_sidebar->item(Screen::events));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SidebarTest, FooterShowsTheLoadedSpanAndASingleRecordGivesOneTimeTwice)
{
    ASSERT_TRUE(ShellFixture::load(m_store, {ShellFixture::writeTrail(m_folder, QStringLiteral("one.bsm"),
                                                                      TestBSM::openReadRecords(1, 1700000000))}));
    ASSERT_TRUE(m_sidebar->footer()->isVisible());
    QStringList lines;
    // Collects the footer's labels in findChildren order: heading, start, then end.
    for (QLabel *label : m_sidebar->footer()->findChildren<QLabel *>()) lines << label->text();
    // Start and end come from the same record, so both show the same minute; the end line carries
    // a leading arrow.
    EXPECT_EQ(lines, (QStringList{"Loaded span", "Nov 14, 2023, 10:13 PM", "→ Nov 14, 2023, 10:13 PM"}));
}

} // namespace
