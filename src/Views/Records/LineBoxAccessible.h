#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// A LineBox to assistive technology: static text whose text is the lines it shows now (all of
// them for a box as tall as its lines), named by the box's accessible name where it has one.
QAccessibleInterface *lineBoxAccessible(const QString &className, QObject *object);
