/*
 * Chains the Tab order depth-first through root's layout, in layout order. Each tab-focusable
 * widget follows the previous one, and nested layouts are walked where they sit. A scroll area's
 * content comes right after the area.
 */
#include "Views/Components/TabOrder.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <functional>

void orderTabsAsLaidOut(QWidget *root)
{
    // Without a root or a layout on it, the order is left as it is.
    if (!root || !root->layout()) return;
    QWidget *previous = nullptr;
    std::function<void(QLayout *)> walk;
    const auto visit = [&](QWidget *widget) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previous) QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
        if (widget->layout()) walk(widget->layout());
        // What a scroll area holds reads where the area stands.
        if (auto *area = qobject_cast<QScrollArea *>(widget); area && area->widget() && area->widget()->layout())
            walk(area->widget()->layout());
    };
    walk = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QLayout *inner = item->layout()) walk(inner);
            else if (QWidget *widget = item->widget()) visit(widget);
        }
    };
    walk(root->layout());
}
