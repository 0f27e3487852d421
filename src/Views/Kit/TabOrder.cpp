#include "Views/Kit/TabOrder.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <functional>

namespace {

bool laidOutIn(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && laidOutIn(item->layout(), widget))) return true;
    }
    return false;
}

} // namespace

void orderTabsAsLaidOut(QWidget *root, QWidget *after)
{
    if (!root || !root->layout()) return;
    // Tab orders join widgets of one window only: a column not yet put in its pane starts its own.
    QWidget *previous = after && after->window() == root->window() ? after : nullptr;
    std::function<void(QLayout *)> walk;
    std::function<void(QWidget *)> visit;
    visit = [&](QWidget *widget) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previous) QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
        if (QLayout *layout = widget->layout()) {
            walk(layout);
            // A child laid over the others (a code block's Copy) reads after them.
            for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (!child->isWindow() && !laidOutIn(layout, child)) visit(child);
        }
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
