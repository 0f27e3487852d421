#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

// Keyboard focus on the widgets the style draws none for (rows, tiles and panes we paint or
// scroll ourselves): a ring in the accent colour just inside the edge, shown as the style shows
// its own, while the widget has focus and the keyboard moved it last.
namespace FocusRing {

// Whether the widget shows its focus now.
bool shown(const QWidget *widget);
// The ring inside the rectangle, rounded like the panel it marks; in the accent colour, or in the
// one given (on a selected row, which is filled with the accent).
void paint(QPainter &painter, const QRectF &rect, double radius = 6, const QColor &color = {});
// Lays a ring over the widget while it shows its focus: for a scroll area, whose content covers
// whatever it paints itself.
void attach(QWidget *widget);

} // namespace FocusRing
