#pragma once

#include <vector>

class QWidget;

// Puts the widgets Tab stops at under the root in the order of its layouts, which nest as the
// screen reads: top to bottom, and left to right in a row; what a scroll area holds where the area
// stands. Widgets made later (rows or chips a refresh rebuilt) would otherwise come after
// everything made before them, wherever they stand. With `after`, the first of them follows it.
void orderTabsAsLaidOut(QWidget *root, QWidget *after = nullptr);

// The widgets Tab stops at under the root: in the order of its layouts, as above; or in the order
// Tab reaches them now, from the start of the window's chain.
std::vector<QWidget *> stopsAsLaidOut(QWidget *root);
std::vector<QWidget *> stopsInChain(QWidget *root);

// Makes the stops, in this order, the last of their window's chain, where a widget made later
// joins: Tab runs through them in one go, and reaches a widget made later after the last of them.
void orderTabsLast(const std::vector<QWidget *> &stops);
