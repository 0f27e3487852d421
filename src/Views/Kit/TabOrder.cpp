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

bool isStop(const QWidget *widget)
{
    return widget->focusPolicy() & Qt::TabFocus;
}

} // namespace

std::vector<QWidget *> stopsAsLaidOut(QWidget *root)
{
    std::vector<QWidget *> stops;
    if (!root || !root->layout()) return stops;
    std::function<void(QLayout *)> walk;
    std::function<void(QWidget *)> visit;
    visit = [&](QWidget *widget) {
        if (isStop(widget)) stops.push_back(widget);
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
    return stops;
}

void orderTabsAsLaidOut(QWidget *root, QWidget *after)
{
    if (!root) return;
    // Tab orders join widgets of one window only: a column not yet put in its pane starts its own.
    QWidget *previous = after && after->window() == root->window() ? after : nullptr;
    for (QWidget *stop : stopsAsLaidOut(root)) {
        if (previous) QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

std::vector<QWidget *> stopsInChain(QWidget *root)
{
    std::vector<QWidget *> stops;
    if (!root) return stops;
    QWidget *window = root->window();
    for (QWidget *next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain())
        if (isStop(next) && (next == root || root->isAncestorOf(next))) stops.push_back(next);
    return stops;
}

void orderTabsLast(const std::vector<QWidget *> &stops)
{
    if (stops.empty()) return;
    // Qt leaves a pair alone that Tab already takes in turn, also across the chain's end, which
    // would stay between them. Two stops made now, last in the chain, keep the run before the end.
    QWidget before(stops.front()->window());
    QWidget after(stops.front()->window());
    before.setFocusPolicy(Qt::TabFocus);
    after.setFocusPolicy(Qt::TabFocus);
    QWidget *previous = &before;
    for (QWidget *stop : stops) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}
