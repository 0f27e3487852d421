#pragma once

#include <QTreeView>

// The process outline's view. A row's indentation stops growing where the column would no longer
// hold the row's icon, name and start time (ProcessRow::minimumWidth): deeper rows line up at the
// last indentation that leaves that room, each with its own disclosure control beside it, instead
// of sliding out of the column. QTreeView indents every level by the same step and keeps how it
// does so private, so those rows are drawn, hit and measured here.
class ProcessTreeView : public QTreeView {
    Q_OBJECT

public:
    using QTreeView::QTreeView;

    QRect visualRect(const QModelIndex &index) const override;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The deepest indentation a row is drawn with at the column's width.
    int indentationLimit() const;
    // Whether the row's own indentation passes the limit; walks at most as many parents as the
    // limit holds steps, whatever the depth. Right to left, rows keep QTreeView's own drawing.
    bool beyondLimit(const QModelIndex &index, int limit) const;
    // Where a row past the limit shows its disclosure control; empty for any other row.
    QRect disclosureRect(const QModelIndex &index) const;

    mutable int m_rowWidth = -1;
};
