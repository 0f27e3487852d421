#pragma once

#include <QLabel>

// A success or failure icon with a tooltip: "checkmark.circle.fill" green "Success", or
// "xmark.octagon.fill" red "Failure". No text.
namespace ResultBadgePainter {
QString symbol(bool success);
QString toolTip(bool success);
QColor color(bool success);
int iconSize();
// Selected: on a selected row, in a colour that stands out from the selection.
void paint(QPainter &painter, const QRect &rect, bool success, Qt::Alignment alignment = Qt::AlignCenter,
           bool selected = false);
} // namespace ResultBadgePainter

class ResultBadge : public QLabel {
    Q_OBJECT

public:
    explicit ResultBadge(bool success, QWidget *parent = nullptr);

    void setSuccess(bool success);
    bool success() const { return m_success; }

private:
    bool m_success;
};
