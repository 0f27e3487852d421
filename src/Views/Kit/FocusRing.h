#pragma once

#include <QColor>

class QWidget;

// Where the keyboard focus is, shown as a ring 2 px wide that stands out 3:1 from what it lies
// on. A watched window shows keyboard focus from when it appears and after every key, and not
// after a press of the pointer: a click shows no ring; Tab, the arrows and the Go shortcuts do.
// The window rings the focused widget: just outside its edge, on the nearest viewport that cuts
// what scrolls out of it; a list around its current row; and a pane that fills its place (where a
// ring outside would lie on its neighbours) just inside its edge.
namespace FocusRing {

// The ring's colour: the accent where it stands out 3:1 from every background, else mixed toward
// the text colour until it does.
QColor color();
// Rings the widget just inside its edge: a pane that fills its place.
void attach(QWidget *widget);
// The ring around the widget follows its rounded corners: of this radius, or a capsule's round
// ends (a chip).
void roundLike(QWidget *widget, double radius);
void roundLikeCapsule(QWidget *widget);
// The ring for the focused widget goes around the shape, which draws its edge (a block whose inner
// scroll area takes the focus).
void drawAround(QWidget *focused, QWidget *shape);

// Shows keyboard focus in the window as above. Once per window, for as long as it lives.
void watch(QWidget *window);
// The ring lies under the cover (an overlay that dims the window) wherever the cover's parent holds
// what it rings, as what it rings does.
void keepUnder(QWidget *cover);

} // namespace FocusRing
