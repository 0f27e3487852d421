/*
 * A tree view that caps indentation so that a deep row still has the width
 * ProcessRow::minimumWidth asks for. Past the cap, a row's item rectangle starts at the limit, its
 * branches are drawn clipped into the limit, and its disclosure control is placed and hit-tested
 * here. visualRect, disclosureRect, drawRow and mousePressEvent all use the limit from
 * indentationLimit and the test in beyondLimit, so they agree on which rows are capped and where.
 * m_rowWidth caches the minimum width and is cleared on a font or style change.
 */
#include "Views/Processes/ProcessTreeView.h"

#include "Views/Processes/ProcessRow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// The column width less the minimum row width, rounded down to whole indentation steps, but never
// below one step when roots are decorated. Example: column 500, minimum 260, step 20 gives 240; a
// column of 200 gives -60, so the limit becomes 20.
int ProcessTreeView::indentationLimit() const
{
    // Computed on first use and kept until changeEvent clears it.
    if (m_rowWidth < 0) m_rowWidth = ProcessRow::minimumWidth();
    const int step = indentation();
    const int least = rootIsDecorated() ? step : 0;
    if (step <= 0) return least;
    return std::max(least, (columnWidth(treePosition()) - m_rowWidth) / step * step);
}

// Adds one step per ancestor up to the root index and returns as soon as the sum passes the limit;
// right-to-left layouts are never capped.
bool ProcessTreeView::beyondLimit(const QModelIndex &index, int limit) const
{
    const int step = indentation();
    if (step <= 0 || !index.isValid() || isRightToLeft()) return false;
    int indent = rootIsDecorated() ? step : 0;
    for (QModelIndex up = index.parent(); up.isValid() && up != rootIndex(); up = up.parent())
        if ((indent += step) > limit) return true;
    return indent > limit;
}

QRect ProcessTreeView::visualRect(const QModelIndex &index) const
{
    const QRect rect = QTreeView::visualRect(index);
    // Only the tree column of a row with a height is moved.
    if (rect.height() <= 0 || index.column() != treePosition()) return rect;
    const int limit = indentationLimit();
    if (!beyondLimit(index, limit)) return rect;
    const int left = columnViewportPosition(index.column());
    // The capped row's rectangle starts at the limit and takes the rest of the column.
    return QRect(left + limit, rect.y(), columnWidth(index.column()) - limit, rect.height());
}

QRect ProcessTreeView::disclosureRect(const QModelIndex &index) const
{
    const int limit = indentationLimit();
    if (!model() || !model()->hasChildren(index) || !beyondLimit(index, limit)) return {};
    const QRect row = visualRect(index);
    QStyleOption option;
    option.initFrom(this);
    // The control goes in the last indentation step before the moved rectangle.
    option.rect = QRect(row.left() - indentation(), row.top(), indentation(), row.height());
    return style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &option, this);
}

void ProcessTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int limit = indentationLimit();
    if (!beyondLimit(index, limit)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // What QTreeView draws for one row, with the branches ending at the limit.
    const int left = columnViewportPosition(treePosition());
    const int width = columnWidth(treePosition());
    QStyleOptionViewItem row = option;
    // The row's selection and focus are read from the view, since the row is painted here rather
    // than by QTreeView::drawRow.
    if (selectionModel() && selectionModel()->isSelected(index)) row.state |= QStyle::State_Selected;
    if (hasFocus() && currentIndex() == index) row.state |= QStyle::State_HasFocus;
    // QTreeView alternates by the row's place among the shown rows, all of one height here.
    if (alternatingRowColors() && option.rect.height() > 0)
        row.features.setFlag(QStyleOptionViewItem::Alternate,
                             (option.rect.top() + verticalOffset()) / option.rect.height() % 2);
    if (row.state & QStyle::State_Enabled)
        row.palette.setCurrentColorGroup(row.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive);
    const QRect branches(left, option.rect.top(), limit, option.rect.height());

    // The background spans the whole column unselected; the selection is painted over the branch
    // area only where the style shows decoration as selected, and the delegate paints its own
    // selection in the item rectangle.
    QStyleOptionViewItem background = row;
    background.state &= ~QStyle::State_Selected;
    background.rect = QRect(left, option.rect.top(), width, option.rect.height());
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &background, painter, this);
    background.state = row.state;
    background.rect = branches;
    if ((row.state & QStyle::State_Selected)
        && style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &background, this))
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &background, painter, this);
    painter->save();
    painter->setClipRect(branches, Qt::IntersectClip);
    drawBranches(painter, branches, index);
    painter->restore();

    // The same rectangle visualRect gives, so painting and hit-testing agree.
    row.rect = QRect(left + limit, option.rect.top(), width - limit, option.rect.height());
    itemDelegateForIndex(index)->paint(painter, row, index);
}

void ProcessTreeView::mousePressEvent(QMouseEvent *event)
{
    // QTreeView looks for the control where the full indentation would put it, out of the column.
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left press on the moved control toggles the row; every other press goes to QTreeView.
    if (event->button() == Qt::LeftButton && disclosureRect(index).contains(event->position().toPoint())) {
        setExpanded(index, !isExpanded(index));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ProcessTreeView::changeEvent(QEvent *event)
{
    // The minimum width depends on fonts and style, so it is measured again on the next use.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_rowWidth = -1;
    QTreeView::changeEvent(event);
}
