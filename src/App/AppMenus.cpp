/*
 * Builds the main window's File and Go menus. Most File items go through a local helper that adds
 * an action and passes it to Actions::bind with its command, the store, the window and an optional
 * rule. The rule sets the action's enabled state from an Actions::State, and enabledWhile builds
 * such a rule from one bool member of that state. The Go menu gets one item for each screen entry,
 * and each item asks the services to show the main window on that screen.
 */
#include "App/AppMenus.h"

#include "App/AppServices.h"
#include "Views/Actions.h"
#include "Views/ScreenTable.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <functional>

void installMenus(QMainWindow &window, AppServices &services)
{
    AuditStore &store = services.store();
    QMenuBar *bar = window.menuBar();
    QMainWindow *parent = &window;

    using Actions::Command;
    // The helper holds the store by reference and the window by pointer, so the bound actions rely
    // on both outliving them. When no rule is given, the empty std::function is passed on to bind
    // as is.
    const auto command = [&store, parent](QMenu *menu, const QString &text, Command which,
                                          std::function<void(QAction *, const Actions::State &)> rule = {}) {
        return Actions::bind(menu->addAction(text), which, store, parent, std::move(rule));
    };
    // Given a member pointer such as &Actions::State::hasRecords, the rule enables the action
    // exactly when that member is true in each state it receives.
    const auto enabledWhile = [](bool Actions::State::*condition) {
        return [condition](QAction *action, const Actions::State &state) { action->setEnabled(state.*condition); };
    };

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    command(file, QStringLiteral("Open Trail…"), Command::openTrail)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    command(file, QStringLiteral("Load System Trails (/var/audit)…"), Command::loadSystemTrails)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    command(file, QStringLiteral("Open Sample Trail"), Command::openSample);
    file->addSeparator();
    command(file, QStringLiteral("Close All Trails"), Command::closeAllTrails, enabledWhile(&Actions::State::hasRecords))
        ->setObjectName(QStringLiteral("closeAllTrails"));
    file->addSeparator();
    QMenu *exportEvents = file->addMenu(QStringLiteral("Export Events"));
    exportEvents->setObjectName(QStringLiteral("exportEvents"));
    command(exportEvents, QStringLiteral("CSV…"), Command::exportEventsCSV);
    command(exportEvents, QStringLiteral("JSON…"), Command::exportEventsJSON);
    // The whole submenu goes grey on an empty filter result.
    Actions::follow(store, exportEvents, [exportEvents](const Actions::State &state) {
        exportEvents->menuAction()->setEnabled(state.hasFiltered);
    });
    command(file, QStringLiteral("Export Findings Report…"), Command::exportFindingsReport,
            enabledWhile(&Actions::State::hasFindings))
        ->setObjectName(QStringLiteral("exportFindingsReport"));
    file->addSeparator();
    // Quit is connected straight to QCoreApplication::quit rather than bound through Actions, so
    // no store state ever disables it.
    QAction *quit = file->addAction(QStringLiteral("Quit Quillmarsh"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *go = bar->addMenu(QStringLiteral("&Go"));
    go->setObjectName(QStringLiteral("goMenu"));
    for (const ScreenEntry &entry : screenEntries()) {
        // The services object is the connection's context, so the item stops acting once services
        // is destroyed. The screen is copied into the lambda because entry is only a loop
        // reference.
        QAction *item = go->addAction(QString::fromUtf8(screenTitle(entry.screen)), &services,
                                      [&services, screen = entry.screen] { services.showMainWindow(screen); });
        if (entry.shortcut) item->setShortcut(QKeySequence(*entry.shortcut));
    }
}
