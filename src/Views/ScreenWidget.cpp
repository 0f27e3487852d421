#include "Views/ScreenWidget.h"

#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Store/AuditStore.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <utility>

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

namespace {

// Tells when the user clicks, types or turns the wheel anywhere in a screen: seen by the
// application, since the widget under the pointer or with the focus may be any of the screen's.
class UserInputWatch final : public QObject {
public:
    UserInputWatch(QWidget *screen, std::function<void()> acted)
        : QObject(screen), m_screen(screen), m_acted(std::move(acted))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && (widget == m_screen || m_screen->isAncestorOf(widget)))
                m_acted();
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget *m_screen;
    std::function<void()> m_acted;
};

} // namespace

void ScreenWidget::detach()
{
    dropPlacing();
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
            place.currentIdentity = rowIdentity(current.row());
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
    m_placingView = view;
    m_placingConnections = {connect(view->model(), &QAbstractItemModel::modelReset, this, &ScreenWidget::placeRows),
                            connect(view->model(), &QAbstractItemModel::layoutChanged, this, &ScreenWidget::placeRows)};
    placeRows();
    if (!m_placing) return;
    // Whatever the user does before they come wins over what was kept: a click or a key on a row,
    // a sort, a new search.
    m_placingWatch = new UserInputWatch(this, [this] { dropPlacing(); });
    m_placingConnections.append(connect(this, &ScreenWidget::searchChanged, this, &ScreenWidget::dropPlacing));
}

void ScreenWidget::dropPlacing()
{
    m_placing.reset();
    for (const QMetaObject::Connection &connection : std::exchange(m_placingConnections, {})) disconnect(connection);
    if (m_placingWatch) std::exchange(m_placingWatch, nullptr)->deleteLater();
}

void ScreenWidget::placeRows()
{
    QAbstractItemView *view = m_placingView;
    if (!m_placing || !view || rowsPending()) return;
    const ScreenPlace place = *std::exchange(m_placing, std::nullopt);
    dropPlacing();
    QAbstractItemModel *model = view->model();
    // The scroll ranges follow the rows now rather than on a later turn.
    view->doItemsLayout();
    // The same item where the rows have an identity, wherever it is now; gone, no row.
    const int row = place.currentIdentity.has_value() ? rowWithIdentity(place.currentIdentity) : place.currentRow;
    const QModelIndex current = row >= 0 && row < model->rowCount(view->rootIndex()) && !qobject_cast<QTreeView *>(view)
                                    ? model->index(row, place.currentColumn, view->rootIndex())
                                    : QModelIndex();
    if (current.isValid()) view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    view->horizontalScrollBar()->setValue(place.scrollX);
    view->verticalScrollBar()->setValue(place.scrollY);
    // Rows that came or went before it moved it: still in sight.
    if (current.isValid() && row != place.currentRow) view->scrollTo(current);
}
