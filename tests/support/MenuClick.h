#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <QTest>

// Clicks the menu's item with this text where the menu draws it; a menu without it is closed.
// False when it had no such item, or there was no menu.
inline bool clickMenuItem(QMenu *menu, const QString &text)
{
    if (!menu) return false;
    for (QAction *action : menu->actions()) {
        if (action->text() != text) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }
    menu->close();
    return false;
}
