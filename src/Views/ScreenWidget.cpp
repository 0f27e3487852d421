#include "Views/ScreenWidget.h"

#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

void detachFromServices(QWidget *widget, const ViewContext &context)
{
    widget->hide();
    QList<QObject *> objects = widget->findChildren<QObject *>();
    objects.prepend(widget);
    const QObject *services[] = {context.store, context.liveMonitor, context.alertCenter};
    for (const QObject *service : services) {
        if (!service) continue;
        for (QObject *object : objects) QObject::disconnect(service, nullptr, object, nullptr);
    }
    for (QObject *object : std::as_const(objects)) {
        if (auto *timer = qobject_cast<QTimer *>(object)) timer->stop();
        // Menus and dialogs are windows of their own: hiding the screen leaves them up.
        else if (auto *window = qobject_cast<QWidget *>(object); window && window != widget && window->isWindow())
            window->hide();
    }
    // Nothing inside reaches its handlers any more: not the rest of the gesture that caused the
    // switch (an item view's activation after its double-click), not a late probe or a selection
    // change on the way out.
    for (QObject *object : std::as_const(objects)) object->blockSignals(true);
}

void ScreenWidget::detach()
{
    m_detached = true;
    detachFromServices(this, m_context);
}

void ScreenWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show is the window coming back from being minimised, not the screen appearing.
    if (!event->spontaneous() && !m_detached) appeared();
}

std::optional<ScreenPlace> ScreenWidget::place() const
{
    ScreenPlace place;
    place.search = search();
    place.own = ownPlace();
    if (auto *view = qobject_cast<QAbstractItemView *>(mainView())) {
        if (auto *table = qobject_cast<QTableView *>(view); table && table->isSortingEnabled()) {
            place.sortColumn = table->horizontalHeader()->sortIndicatorSection();
            place.sortOrder = table->horizontalHeader()->sortIndicatorOrder();
        }
        // A row of an outline is not told by its number alone; its current row follows the selection.
        if (const QModelIndex current = view->currentIndex(); current.isValid() && !current.parent().isValid()) {
            place.currentRow = current.row();
            place.currentColumn = current.column();
        }
        place.scrollX = view->horizontalScrollBar()->value();
        place.scrollY = view->verticalScrollBar()->value();
    }
    return place;
}

void ScreenWidget::restorePlace(const ScreenPlace &place)
{
    restoreOwnPlace(place.own);
    if (!place.search.isEmpty()) setSearch(place.search);
    auto *view = qobject_cast<QAbstractItemView *>(mainView());
    if (!view) return;
    if (auto *table = qobject_cast<QTableView *>(view);
        table && table->isSortingEnabled() && place.sortColumn >= 0
        && (place.sortColumn != table->horizontalHeader()->sortIndicatorSection()
            || place.sortOrder != table->horizontalHeader()->sortIndicatorOrder()))
        table->sortByColumn(place.sortColumn, place.sortOrder);
    // The row and scroll position are the list's once it shows the rows they were taken over.
    m_placing = place;
    m_placingConnections = {connect(view->model(), &QAbstractItemModel::modelReset, this, &ScreenWidget::placeRows),
                            connect(view->model(), &QAbstractItemModel::layoutChanged, this, &ScreenWidget::placeRows)};
    placeRows();
}

void ScreenWidget::placeRows()
{
    auto *view = qobject_cast<QAbstractItemView *>(mainView());
    if (!m_placing || !view || rowsPending()) return;
    const ScreenPlace place = *std::exchange(m_placing, std::nullopt);
    for (const QMetaObject::Connection &connection : std::exchange(m_placingConnections, {})) disconnect(connection);
    QAbstractItemModel *model = view->model();
    // The scroll ranges follow the rows now rather than on a later turn.
    view->doItemsLayout();
    if (place.currentRow >= 0 && place.currentRow < model->rowCount(view->rootIndex())
        && !qobject_cast<QTreeView *>(view))
        view->selectionModel()->setCurrentIndex(model->index(place.currentRow, place.currentColumn, view->rootIndex()),
                                                QItemSelectionModel::NoUpdate);
    view->horizontalScrollBar()->setValue(place.scrollX);
    view->verticalScrollBar()->setValue(place.scrollY);
}
