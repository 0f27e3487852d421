#pragma once

// A splitter's divider dragged as the pointer would: a press on its handle, a move, a release.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSplitter>

// Drags the handle before widget `index` sideways (or down) by delta.
inline void dragHandle(QSplitter *splitter, int index, int delta)
{
    QSplitterHandle *handle = splitter->handle(index);
    const QPoint from = handle->rect().center();
    const QPoint to = from + (splitter->orientation() == Qt::Horizontal ? QPoint(delta, 0) : QPoint(0, delta));
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Drags the divider beside the widget until the widget is `width` wide: the one after the first
// widget, the one before any other. A thin divider's grip is wider than its line, so a drag may
// land a pixel or two off: the next drag makes up for it.
inline void dragToWidth(QSplitter *splitter, QWidget *widget, int width)
{
    const int index = splitter->indexOf(widget);
    const int handle = index == 0 ? 1 : index;
    const int sign = index == 0 ? 1 : -1;
    int offset = 0;
    for (int attempt = 0; attempt < 3 && widget->width() != width; ++attempt) {
        const int before = widget->width();
        dragHandle(splitter, handle, sign * (width - before) + offset);
        offset += sign * ((width - before) - (widget->width() - before));
    }
}
