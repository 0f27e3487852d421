/*
 * Builds list-and-pane screens: a horizontal splitter holding a column (bars above a list view),
 * optional side panes and one trailing pane, along with helpers that wire item views for keyboard
 * menus, right-click selection, a kept current row and selection synced with a binding. fit() is
 * the one place widths are shared out: each pane asks for its preferred width and gives way from
 * the right until the column has room, with widths the user chose giving way last. It runs again
 * after every splitter resize, pane toggle, page change or new measured table. dragged() records
 * the widths the user chose and stores them under layout/<key> for remember() to read back. The
 * helpers install filters and child objects parented to the view, so they live as long as it does.
 */
#include "Views/Kit/MasterDetail.h"

#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/Divider.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/TableColumns.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The busy bar's fixed size in pixels, so it takes the same room in every row.
constexpr int busyIndicatorWidth = 56;
constexpr int busyIndicatorHeight = 7;

// Takes the right button's presses, releases and double-clicks away from the view. The window
// still turns the press into a context-menu event for the viewport, so the menu opens as before.
class RightClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Swallowing right-button presses, releases and double-clicks keeps the view from moving its
    // current row or selection under the menu; every other event passes.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
        default: return false;
        }
    }
};

// The menu key asks for the menu of the current row, at the row: the window would ask at the middle
// of the view, whatever row is there.
class KeyboardMenuFilter : public QObject {
public:
    explicit KeyboardMenuFilter(QAbstractItemView *view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only menus the keyboard asks for on the view itself are taken; mouse requests go the
        // normal way.
        if (watched != m_view || event->type() != QEvent::ContextMenu
            || static_cast<QContextMenuEvent *>(event)->reason() != QContextMenuEvent::Keyboard)
            return false;
        const QModelIndex current = m_view->currentIndex();
        // With no current row the request is swallowed, so the menu key opens nothing.
        if (!current.isValid()) return true;
        // Scrolls first so the row's rectangle, in viewport coordinates, is on screen where the
        // menu pops up.
        m_view->scrollTo(current);
        emit m_view->customContextMenuRequested(m_view->visualRect(current).center());
        return true;
    }

private:
    QAbstractItemView *m_view;
};

// What keepCurrentRow installs on a view.
class CurrentRowKeeper : public QObject {
public:
    // Parented to the view so it dies with it; the object name lets keepCurrentRow find an
    // existing keeper and install only one.
    explicit CurrentRowKeeper(QAbstractItemView *view) : QObject(view), m_view(view)
    {
        setObjectName(QStringLiteral("currentRowKeeper"));
        QAbstractItemModel *model = view->model();
        // After the view's own handling of the change, which it connected when it was given the model.
        connect(model, &QAbstractItemModel::modelReset, this, &CurrentRowKeeper::keep);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CurrentRowKeeper::keep);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CurrentRowKeeper::keep);
        // Watching the view's key presses lets the first plain Up or Down select the current row.
        view->installEventFilter(this);
        // Runs now for a model that already has rows.
        keep();
    }

    // Gives the view a current row when it has none and the root has rows: the first selected row
    // if any, else row 0, in the first column that has a header title and isn't hidden, or column
    // 0 if none does. NoUpdate moves the current index without touching the selection.
    void keep()
    {
        QAbstractItemModel *model = m_view->model();
        QItemSelectionModel *selection = m_view->selectionModel();
        const QModelIndex root = m_view->rootIndex();
        if (!model || !selection || m_view->currentIndex().isValid() || model->rowCount(root) == 0) return;
        int column = 0;
        for (int c = 0; c < model->columnCount(root); ++c)
            if (!model->headerData(c, Qt::Horizontal).toString().isEmpty() && !hidden(c)) {
                column = c;
                break;
            }
        const QModelIndexList selected = selection->selectedRows();
        // selectedRows lists only fully selected rows, as column-0 indexes; the first of them wins
        // over row 0.
        const QModelIndex row = selected.isEmpty() ? model->index(0, 0, root) : selected.first();
        const QModelIndex current = row.siblingAtColumn(column);
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        // Later ones keep the place the user scrolled to (a live list streaming in).
        if (std::exchange(m_first, false)) m_view->scrollTo(current);
    }

protected:
    // A plain Up or Down while there is a current row but no selection selects that row and is
    // consumed, so the first press marks where the user is instead of moving; later presses move
    // as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier)
            return false;
        QItemSelectionModel *selection = m_view->selectionModel();
        const QModelIndex current = m_view->currentIndex();
        if (!selection || !current.isValid() || selection->hasSelection()
            || m_view->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }

private:
    // Only table and tree views hide columns; any other view counts every column as shown.
    bool hidden(int column) const
    {
        if (auto *table = qobject_cast<QTableView *>(m_view)) return table->isColumnHidden(column);
        if (auto *tree = qobject_cast<QTreeView *>(m_view)) return tree->isColumnHidden(column);
        return false;
    }

    QAbstractItemView *m_view;
    bool m_first = true;
};

} // namespace

// Nothing happens for a view without a model, since the keeper connects to it, or for one that
// already has a keeper as a direct child.
void keepCurrentRow(QAbstractItemView *view)
{
    if (!view->model() || view->findChild<QObject *>(QStringLiteral("currentRowKeeper"), Qt::FindDirectChildrenOnly))
        return;
    new CurrentRowKeeper(view);
}

QProgressBar *busyIndicator(const char *objectName, QWidget *parent)
{
    auto *busy = new QProgressBar(parent);
    busy->setObjectName(QString::fromLatin1(objectName));
    // A 0..0 range makes the progress bar an indeterminate busy animation; it starts hidden until
    // the caller shows it during work.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(busyIndicatorWidth, busyIndicatorHeight);
    busy->hide();
    return busy;
}

QLabel *countLabel(const char *objectName, QWidget *parent)
{
    auto *count = new QLabel(parent);
    count->setObjectName(QString::fromLatin1(objectName));
    Style::setTextStyle(count, Style::callout(), Style::Role::secondaryText);
    return count;
}

// Pushes the busy bar and then the count to the row's right end. The busy bar always gets the name
// derivingIndicator; only the count's name is chosen.
std::pair<QProgressBar *, QLabel *> endWithCount(QHBoxLayout *row, const char *countName)
{
    row->addStretch(1);
    QProgressBar *busy = busyIndicator("derivingIndicator", row->parentWidget());
    row->addWidget(busy);
    QLabel *count = countLabel(countName, row->parentWidget());
    row->addWidget(count);
    return {busy, count};
}

void keepSelectionOnRightClick(QAbstractItemView *view)
{
    QWidget *viewport = view->viewport();
    // The property marks a viewport that already has the filter, so repeated calls install just
    // one.
    if (viewport->property("keepsSelectionOnRightClick").toBool()) return;
    viewport->setProperty("keepsSelectionOnRightClick", true);
    viewport->installEventFilter(new RightClickFilter(viewport));
}

// Syncs the selection both ways: a model reset reapplies the binding's rows through apply(), and
// the user's changes reach binding.chosen through viewChanged(). m_quiet keeps apply's own changes
// from echoing back to the binding.
SelectionGuard::SelectionGuard(QAbstractItemView *view, Binding binding, bool reveal)
    : QObject(view), m_view(view), m_binding(std::move(binding)), m_reveal(reveal)
{
    keepSelectionOnRightClick(view);
    // After the view's own reset, which it connected when it was given the model.
    connect(view->model(), &QAbstractItemModel::modelReset, this, &SelectionGuard::apply);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectionGuard::viewChanged);
}

// Right-clicking a row outside the selection makes it the only selected and current row; a row
// that is already selected keeps the whole selection, so the menu acts on all of it. An invalid
// index, such as blank space, changes nothing.
void selectForMenu(QAbstractItemView *view, const QModelIndex &index)
{
    QItemSelectionModel *selection = view->selectionModel();
    if (!index.isValid() || !selection || selection->isRowSelected(index.row(), index.parent())) return;
    selection->setCurrentIndex(index.siblingAtColumn(0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SelectionGuard::apply()
{
    // Quiet for the whole call, including early returns, so the changes made here never reach
    // binding.chosen.
    const QScopedValueRollback quiet(m_quiet, true);
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndexList rows = m_binding.rows();
    if (rows.isEmpty()) {
        // With nothing to select, a revealing guard also drops the current index; otherwise only
        // the selection is cleared and the current row stays.
        if (m_reveal) selection->clear();
        else selection->clearSelection();
        return;
    }
    // In a tree each row's ancestors are expanded so that every selected row can be seen.
    if (auto *tree = qobject_cast<QTreeView *>(m_view))
        for (const QModelIndex &row : rows)
            for (QModelIndex up = row.parent(); up.isValid(); up = up.parent()) tree->expand(up);
    // A single row with reveal becomes current and is scrolled to; several rows are only selected,
    // leaving the current index and the scroll position as they were.
    if (m_reveal && rows.size() == 1) {
        const QModelIndex index = rows.first().siblingAtColumn(0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
        return;
    }
    QItemSelection marked;
    for (const QModelIndex &row : rows) marked.select(row.siblingAtColumn(0), row.siblingAtColumn(0));
    selection->select(marked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Runs a caller's change to the selection without reporting it to the binding.
void SelectionGuard::quietly(const std::function<void()> &change)
{
    const QScopedValueRollback quiet(m_quiet, true);
    change();
}

void SelectionGuard::viewChanged()
{
    if (m_quiet) return;
    m_binding.chosen(m_view->selectionModel()->selectedRows());
}

// Restores the splitter state stored under layout/<key> and returns true only when a state was
// stored and QSplitter accepted it; from then on every drag stores the new state. Without settings
// nothing is restored or saved.
bool rememberSplitter(QSplitter *splitter, QSettings *settings, const QString &key)
{
    if (!settings) return false;
    const QString name = QStringLiteral("layout/") + key;
    const QByteArray kept = settings->value(name).toByteArray();
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter,
                     [splitter, settings, name] { settings->setValue(name, splitter->saveState()); });
    return !kept.isEmpty() && splitter->restoreState(kept);
}

// The column is splitter index 0 and the only part that stretches; panes added later get stretch
// 0, and no child can collapse to zero width.
MasterDetail::MasterDetail(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    outer->addWidget(m_splitter);
    m_columnWidget = new QWidget(m_splitter);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_splitter->addWidget(m_columnWidget);
    m_splitter->setStretchFactor(0, 1);
    // Watching the splitter's resizes refits on every new width; its drags record the widths the
    // user chose.
    m_splitter->installEventFilter(this);
    connect(m_splitter, &QSplitter::splitterMoved, this, &MasterDetail::dragged);
}

MasterDetail *MasterDetail::filling(QWidget *screen)
{
    auto *outer = new QHBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new MasterDetail(screen);
    outer->addWidget(frame);
    return frame;
}

// Each bar goes below what the column already holds and is followed by a divider, so bars must be
// added before addView to sit above the list.
void MasterDetail::addBar(QWidget *bar)
{
    m_column->addWidget(bar);
    m_column->addWidget(horizontalDivider(m_columnWidget));
}

QTableView *MasterDetail::listTable(QWidget *parent, const char *objectName, QAbstractItemModel *model, int rowPadding)
{
    auto *table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setModel(model);
    setUpListTable(table, rowPadding);
    return table;
}

// The view asks for menus through customContextMenuRequested: the mouse at the pointer, and the
// menu key at the current row through KeyboardMenuFilter. menuFor may return null for no menu; a
// returned menu is deleted when it closes, or at once if it is empty.
void MasterDetail::openRowMenus(QAbstractItemView *view, std::function<QMenu *(const QModelIndex &)> menuFor)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(new KeyboardMenuFilter(view));
    // The point is in viewport coordinates, as indexAt and mapToGlobal on the viewport expect.
    connect(view, &QWidget::customContextMenuRequested, view, [view, menuFor = std::move(menuFor)](const QPoint &at) {
        const QModelIndex index = view->indexAt(at);
        selectForMenu(view, index);
        QMenu *menu = menuFor(index);
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->isEmpty()) {
            menu->deleteLater();
            return;
        }
        menu->popup(view->viewport()->mapToGlobal(at));
    });
}

// The view takes all spare height in the column. A table with a positive fitted ideal width
// becomes the one the column's width is measured by.
void MasterDetail::addView(QAbstractItemView *view, ContentUnavailable *placeholder)
{
    m_column->addWidget(view, 1);
    if (placeholder) placeholder->attachTo(view->viewport());
    if (auto *table = qobject_cast<QTableView *>(view); table && fittedTableWidth(table).ideal > 0) giveWayTo(table);
}

// Only one table is measured at a time; switching to another refits and tells listeners that
// widthWanted may have changed.
void MasterDetail::giveWayTo(QTableView *table)
{
    if (table == m_table) return;
    m_table = table;
    fit();
    emit widthWantedChanged();
}

// Side panes sit between the column at index 0 and the trailing pane, in the order they are added;
// each starts out preferring its ideal width.
void MasterDetail::addSidePane(QWidget *pane, int minimumWidth, int idealWidth)
{
    pane->setMinimumWidth(minimumWidth);
    m_splitter->insertWidget(int(m_sides.size()) + 1, pane);
    m_splitter->setStretchFactor(m_splitter->indexOf(pane), 0);
    m_sides.push_back({pane, minimumWidth, idealWidth, idealWidth});
    fit();
}

// The preferred width starts at the ideal until remember() or a drag replaces it. A whileSelected
// pane starts hidden until setPaneShown(true).
void MasterDetail::setPane(QWidget *pane, PaneMode mode, Widths widths)
{
    m_pane = pane;
    m_mode = mode;
    m_widths = widths;
    m_panePreferred = widths.ideal;
    pane->setMinimumWidth(paneMinimum());
    pane->setMaximumWidth(widths.maximum);
    m_splitter->addWidget(pane);
    m_splitter->setStretchFactor(m_splitter->indexOf(pane), 0);
    pane->setVisible(mode != PaneMode::whileSelected);
    fit();
}

// Wraps the pane in a stack whose first page is the placeholder, shown until showInPane or
// setDetail gives it another widget.
QStackedWidget *MasterDetail::setPane(const char *objectName, QWidget *placeholder, PaneMode mode, Widths widths)
{
    m_paneStack = new QStackedWidget(this);
    m_paneStack->setObjectName(QString::fromLatin1(objectName));
    m_placeholder = placeholder;
    m_paneStack->addWidget(placeholder);
    setPane(m_paneStack, mode, widths);
    return m_paneStack;
}

// A null widget returns to the placeholder. When the page change alters the pane's minimum,
// because the placeholder may need less width than content, the splitter is refit and listeners
// are told.
void MasterDetail::showInPane(QWidget *widget)
{
    if (!m_paneStack) return;
    if (widget && m_paneStack->indexOf(widget) < 0) m_paneStack->addWidget(widget);
    m_paneStack->setCurrentWidget(widget ? widget : m_placeholder);
    const int minimum = paneMinimum();
    if (m_pane->minimumWidth() == minimum) return;
    m_pane->setMinimumWidth(minimum);
    fit();
    emit widthWantedChanged();
}

// While only the placeholder shows, the pane needs only the smaller of its usual minimum and
// emptyPaneMinimum.
int MasterDetail::paneMinimum() const
{
    const bool empty = m_paneStack && m_placeholder && m_paneStack->currentWidget() == m_placeholder;
    return empty ? std::min(m_widths.minimum, emptyPaneMinimum) : m_widths.minimum;
}

// Holds a single detail page: passing the current one does nothing, and a new one removes the old
// from the stack and deletes it once control returns to the event loop. Null shows the
// placeholder.
void MasterDetail::setDetail(QWidget *detail)
{
    if (!m_paneStack || detail == m_detail) return;
    if (m_detail) {
        m_paneStack->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    m_detail = detail;
    showInPane(detail);
}

// isHidden rather than isVisible, so the answer is right before the window is first shown.
bool MasterDetail::paneShown() const
{
    return m_pane && !m_pane->isHidden();
}

// An alwaysShown pane ignores this, and a call that matches the current state does nothing.
void MasterDetail::setPaneShown(bool shown)
{
    if (!m_pane || m_mode == PaneMode::alwaysShown || shown == paneShown()) return;
    m_pane->setVisible(shown);
    // The pane hands its width to the column and takes it back.
    fit();
    emit widthWantedChanged();
}

// Reads a list under layout/<key>: the pane's preferred width first, then each side pane's in
// order, as dragged() writes it. The pane's width is clamped to its range and each side pane's is
// raised to its minimum; missing entries leave the ideal in place.
void MasterDetail::remember(QSettings *settings, const QString &key)
{
    m_settings = settings;
    m_key = key;
    if (!m_settings) return;
    const QVariantList kept = m_settings->value(QStringLiteral("layout/") + m_key).toList();
    if (!kept.isEmpty() && m_pane)
        m_panePreferred = std::clamp(kept.first().toInt(), m_widths.minimum, m_widths.maximum);
    for (size_t i = 0; i < m_sides.size() && i + 1 < size_t(kept.size()); ++i)
        m_sides[i].preferred = std::max(m_sides[i].minimum, kept[qsizetype(i + 1)].toInt());
    fit();
}

// One handle between each pair of shown widgets, the column included: three shown widgets with
// 5-pixel handles take 10 pixels.
int MasterDetail::handlesWidth() const
{
    int shown = 0;
    for (int i = 0; i < m_splitter->count(); ++i)
        if (!m_splitter->widget(i)->isHidden()) ++shown;
    return std::max(0, shown - 1) * m_splitter->handleWidth();
}

// The larger of what the column's layout needs and the measured table's ideal width.
int MasterDetail::idealColumnWidth() const
{
    const int table = m_table ? fittedTableWidth(m_table).ideal : 0;
    return std::max(m_columnWidget->minimumSizeHint().width(), table);
}

int MasterDetail::minimumColumnWidth() const
{
    const int table = m_table ? fittedTableWidth(m_table).minimum : 0;
    return std::max(m_columnWidget->minimumSizeHint().width(), table);
}

// The least total width at which everything keeps its minimum: the column, the handles, every side
// pane, and the trailing pane while it shows.
int MasterDetail::widthWanted() const
{
    int width = minimumColumnWidth() + handlesWidth();
    for (const SidePane &side : m_sides) width += side.minimum;
    if (paneShown()) width += paneMinimum();
    return width;
}

// Worked case: a splitter 1000 wide with one 5-pixel handle leaves 995; the pane asks for 400 with
// a minimum of 300, and the column's ideal is 700 and its minimum 500. The first pass is short
// 105, so the pane gives 100 and drops to 300; the second pass is short nothing, so the column
// gets 695.
void MasterDetail::fit()
{
    const bool shown = paneShown();
    // What each pane would like (sides first, then the trailing pane) and how far it may give way.
    // A width the user chose is kept while the columns have their minimums beside it.
    struct Share {
        int width;
        int minimum;
        bool chosen;
    };
    std::vector<Share> parts;
    // While the trailing pane shows, side panes drop to their minimums; while it is hidden, they
    // take their preferred widths, which count as chosen once they differ from the ideal.
    for (const SidePane &side : m_sides)
        parts.push_back({shown ? side.minimum : side.preferred, side.minimum, !shown && side.preferred != side.ideal});
    // A pane showing only its placeholder gives way even at a width the user chose.
    const bool placeholderOnly = paneMinimum() < m_widths.minimum;
    // A hidden pane asks for nothing and can give nothing.
    if (m_pane)
        parts.push_back({shown ? m_panePreferred : 0, shown ? paneMinimum() : 0,
                         m_panePreferred != m_widths.ideal && !placeholderOnly});
    const int available = m_splitter->width() - handlesWidth();
    int panes = 0;
    for (const Share &part : parts) panes += part.width;
    // Takes what the column is short of from the panes, last added first, down to each pane's
    // minimum; chosen widths give way only when chosenToo is set.
    const auto giveWay = [&](int column, bool chosenToo) {
        int missing = panes + column - available;
        for (auto part = parts.rbegin(); part != parts.rend() && missing > 0; ++part) {
            if (part->chosen && !chosenToo) continue;
            const int given = std::min(missing, part->width - part->minimum);
            part->width -= given;
            panes -= given;
            missing -= given;
        }
    };
    // Before the first real width every pane keeps what it would like; the column takes the rest later.
    if (m_splitter->width() > 0) {
        // First the column's ideal width is met from widths nobody chose, then its minimum width
        // from any pane.
        giveWay(idealColumnWidth(), false);
        giveWay(minimumColumnWidth(), true);
    }
    QList<int> sizes;
    // The column takes what is left, but never less than its layout's minimum or 1 pixel; a hidden
    // pane's entry is 0.
    sizes << std::max({1, m_columnWidget->minimumSizeHint().width(), available - panes});
    for (const Share &part : parts) sizes << part.width;
    // Remembered so that a resize leaving the width unchanged does not refit.
    m_fittedWidth = m_splitter->width();
    m_splitter->setSizes(sizes);
}

// While the trailing pane shows, only its width counts as chosen, since the side panes then sit at
// their minimums; while it is hidden, each side pane's width is kept. Widths are stored pane
// first, then the side panes, the order remember() reads.
void MasterDetail::dragged()
{
    const bool shown = paneShown();
    if (shown) m_panePreferred = std::clamp(m_pane->width(), m_widths.minimum, m_widths.maximum);
    else
        for (SidePane &side : m_sides) side.preferred = std::max(side.minimum, side.widget->width());
    if (!m_settings) return;
    QVariantList kept;
    kept << m_panePreferred;
    for (const SidePane &side : m_sides) kept << side.preferred;
    m_settings->setValue(QStringLiteral("layout/") + m_key, kept);
}

bool MasterDetail::eventFilter(QObject *watched, QEvent *event)
{
    // Every new width shares the room out again.
    if (watched == m_splitter && event->type() == QEvent::Resize && m_splitter->width() != m_fittedWidth) fit();
    return QWidget::eventFilter(watched, event);
}
