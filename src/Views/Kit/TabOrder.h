#pragma once

class QWidget;

// Puts the widgets Tab stops at under the root in the order of its layouts, which nest as the
// screen reads: top to bottom, and left to right in a row; what a scroll area holds where the area
// stands. Widgets made later (rows or chips a refresh rebuilt) would otherwise come after
// everything made before them, wherever they stand. With `after`, the first of them follows it.
void orderTabsAsLaidOut(QWidget *root, QWidget *after = nullptr);
