// A link or a reveal that the desktop cannot open says so in the window. The desktop's opener is a
// stand-in xdg-open first on PATH that notes what it was asked and exits as told: 0 when it opened
// it, 3 (its "no application") when nothing could. Driven with real keys and clicks: an ATT&CK link
// reached by Tab and opened with Return, Enter or Space, or clicked, "Reveal in Finder" chosen in a
// row's menu.
#include "Services/MonitorAlert.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/Findings/FindingDetail.h"
#include "Views/Monitor/AlertDetail.h"
#include "Views/Sources/SourcesView.h"
#include "support/EnvironmentGuard.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OpenFailuresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ::setenv("PATH", (folder.path() + u':' + QString::fromLocal8Bit(qgetenv("PATH"))).toLocal8Bit().constData(), 1);
        // No session bus: the file manager is not asked over D-Bus, the folder goes to the opener.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        saved = Actions::dialogs();
        Actions::dialogs().showError = [this](QWidget *parent, const QString &message) {
            alerts.push_back({parent, message});
        };
    }
    void TearDown() override { Actions::dialogs() = saved; }

    // The stand-in opener, exiting with this code.
    void opener(int exitCode)
    {
        QFile script(QDir(folder.path()).filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(
            QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n").arg(askedPath()).arg(exitCode).toLocal8Bit());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(askedPath());
    }
    QString askedPath() const { return QDir(folder.path()).filePath(QStringLiteral("asked")); }
    QStringList asked() const
    {
        QFile file(askedPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    EnvironmentGuard path{"PATH"};
    EnvironmentGuard bus{"DBUS_SESSION_BUS_ADDRESS"};
    Actions::Dialogs saved;
    QList<std::pair<QWidget *, QString>> alerts;
};

// The link of a finding's detail and of an alert's, each reached by Tab and opened by every key
// that opens a link, or clicked.
TEST_F(OpenFailuresTest, ALinkNoBrowserCouldOpenIsToldOnTheWindow)
{
    AuditStore store;
    store.openSample();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading() && !store.findings().empty(); }));
    std::optional<Finding> withTechnique;
    for (const Finding &finding : store.findings())
        if (!finding.technique.empty()) withTechnique = finding;
    ASSERT_TRUE(withTechnique);
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.kind = MonitorAlert::Kind::finding;
    alert.rule = "Sudo abuse";
    alert.technique = "T1548.003";

    struct Case {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<QLabel *(QWidget *)> link;
        QString url;
    };
    const Case cases[] = {
        {"finding", [&] { return std::make_unique<FindingDetail>(store, *withTechnique); },
         [](QWidget *w) { return static_cast<FindingDetail *>(w)->techniqueLink(); },
         QStringLiteral("https://attack.mitre.org/techniques/")},
        {"alert", [&] { return std::make_unique<AlertDetail>(alert); },
         [](QWidget *w) { return static_cast<AlertDetail *>(w)->techniqueLink(); },
         QStringLiteral("https://attack.mitre.org/techniques/T1548/003/")},
    };
    // No key: a click.
    const std::optional<Qt::Key> gestures[] = {std::nullopt, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (const Case &c : cases) {
        for (const std::optional<Qt::Key> key : gestures) {
            for (const int exitCode : {0, 3}) {
                SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(key.value_or(Qt::Key(0))) + " exit "
                             + std::to_string(exitCode));
                alerts.clear();
                opener(exitCode);
                std::unique_ptr<QWidget> detail = c.make();
                detail->resize(400, 700);
                detail->show();
                QApplication::setActiveWindow(detail.get());
                QLabel *link = c.link(detail.get());
                ASSERT_TRUE(link);
                if (key) {
                    // Tab from the window's first stop comes to the link.
                    detail->setFocus(Qt::OtherFocusReason);
                    for (int i = 0; i < 40 && QApplication::focusWidget() != link; ++i)
                        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : detail.get(),
                                        Qt::Key_Tab);
                    ASSERT_EQ(QApplication::focusWidget(), link) << "Tab does not reach the link";
                    QTest::keyClick(link, *key, *key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
                } else {
                    // A click on the link's first letters.
                    const QPoint at(link->contentsRect().left() + link->fontMetrics().horizontalAdvance(u'T'),
                                    link->contentsRect().center().y());
                    QTest::mouseClick(link, Qt::LeftButton, {}, at);
                }
                ASSERT_TRUE(waitUntil([&] { return asked().size() == 1; }, 5000)) << "the link was not opened";
                EXPECT_TRUE(asked().front().startsWith(c.url)) << asked().front().toStdString();
                if (exitCode == 0) {
                    // An opener that opened it tells nothing, however long its exit takes to arrive.
                    waitUntil([&] { return !alerts.isEmpty(); }, 300);
                    EXPECT_TRUE(alerts.isEmpty());
                } else {
                    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
                    EXPECT_EQ(alerts.front().first, detail.get());
                    EXPECT_EQ(alerts.front().second, QStringLiteral("No web browser could open \u201C")
                                                         + asked().front() + QStringLiteral("\u201D."));
                }
            }
        }
    }
}

// "Reveal in Finder" with no file manager on the bus opens the folder; an opener that gives up says
// so on the window as one that could not start does.
TEST_F(OpenFailuresTest, ARevealNothingCouldShowIsToldOnTheWindow)
{
    QTemporaryDir trails;
    AuditStore store;
    const QString trail = ShellFixture::writeTrail(trails, QStringLiteral("a.bsm"), ShellFixture::incidentTrail());
    ASSERT_TRUE(ShellFixture::load(store, {trail}));
    SourcesView view(ViewContext{&store});
    view.resize(1200, 700);
    view.show();
    const auto reveal = [&] {
        QTableView *table = view.table();
        const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *item : menu->actions())
            if (item->text() == QStringLiteral("Reveal in Finder"))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    };
    for (const int exitCode : {0, 3}) {
        SCOPED_TRACE(exitCode);
        alerts.clear();
        opener(exitCode);
        reveal();
        ASSERT_TRUE(waitUntil([&] { return asked().size() == 1; })) << "the folder was not opened";
        EXPECT_EQ(asked().front(), QUrl::fromLocalFile(trails.path()).toString(QUrl::FullyEncoded));
        if (exitCode == 0) {
            // An opener that opened it tells nothing, however long its exit takes to arrive.
            waitUntil([&] { return !alerts.isEmpty(); }, 300);
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
            EXPECT_EQ(alerts.front().first, &view);
            EXPECT_EQ(alerts.front().second,
                      QStringLiteral("No file manager could show \u201C") + trail + QStringLiteral("\u201D."));
        }
    }
}

} // namespace
