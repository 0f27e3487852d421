#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

// A user label ("audit → effective") cut to the width: the audit user gives way first, so the
// effective user, which says a process runs as root, is the last thing to go.
QString elidedUserLabel(const QString &label, const QFontMetrics &metrics, int width);

// Paints user labels cut by elidedUserLabel; the size it asks for is the whole label's.
class UserLabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The widest user label of the sample trail: an audit user acting as root.
QString widestSampleUser();
