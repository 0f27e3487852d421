#pragma once

// The whole window as the application opens it, over a store loaded from the test's own trails, with
// the Go menu's shortcuts, for tests that drive it with real keys and clicks.

#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/ScreenTable.h"
#include "Views/ScreenWidget.h"
#include "Views/Sidebar.h"
#include "support/FakeAlertPlatform.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class KeyedWindow : public ::testing::Test, public FakeAlertPlatform {
protected:
    // Loads the trails (name, bytes) and opens the window at the size.
    void SetUp(const std::vector<std::pair<QString, TestBSM::Bytes>> &trails, QSize size = {1280, 800})
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("QUILLMARSH_ALERTS_PATH", QFile::encodeName(folder.filePath(QStringLiteral("alerts.json"))));
        alerts = std::make_unique<AlertCenter>(platform());
        store.setFilterDelay(std::chrono::milliseconds(0));
        QStringList paths;
        for (const auto &[name, bytes] : trails) paths << ShellFixture::writeTrail(folder, name, bytes);
        ASSERT_TRUE(ShellFixture::load(store, paths));
        open(size);
    }

    // The window as the application opens it, with the Go menu's shortcuts, on the store's screen.
    void open(QSize size = {1280, 800})
    {
        window = std::make_unique<MainWindow>(ViewContext{&store, &live, alerts.get()});
        for (const ScreenEntry &entry : screenEntries()) {
            if (!entry.shortcut) continue;
            auto *go = new QAction(window.get());
            go->setShortcut(QKeySequence(*entry.shortcut));
            QObject::connect(go, &QAction::triggered, window.get(),
                             [this, screen = entry.screen] { store.setScreen(screen); });
            window->addAction(go);
        }
        window->resize(size);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), guardLimitMs));
        settle();
    }

    ContentView *content() const { return window->content(); }
    ScreenWidget *screen() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return content()->currentScreen();
    }
    static QWidget *focus() { return QApplication::focusWidget(); }
    void settle()
    {
        waitUntil([&] { return !store.isLoading() && !store.isFiltering(); });
        settlePool();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The screen chosen in the sidebar, as the pointer chooses it.
    void choose(Screen which)
    {
        QListWidget *list = content()->sidebar()->list();
        const QRect row = list->visualItemRect(content()->sidebar()->item(which));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        settle();
        ASSERT_EQ(store.screen(), which);
    }
    // The screen chosen with its Go shortcut, Ctrl and its digit.
    void go(Screen which)
    {
        const QKeyCombination keys = *screenEntry(which).shortcut;
        QTest::keyClick(focus() ? focus() : window.get(), keys.key(), keys.keyboardModifiers());
        settle();
        ASSERT_EQ(store.screen(), which);
    }

    QTemporaryDir folder;
    std::unique_ptr<AlertCenter> alerts;
    LiveMonitor live;
    AuditStore store;
    std::unique_ptr<MainWindow> window;
};
