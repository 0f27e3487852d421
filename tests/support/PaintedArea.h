#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <utility>

// Counts what a widget is asked to paint, in pixels, from its paint events' regions.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget *widget) { widget->installEventFilter(this); }
    // The pixels asked for since the last call.
    qint64 take() { return std::exchange(m_pixels, 0); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                m_pixels += qint64(rect.width()) * rect.height();
        return false;
    }

private:
    qint64 m_pixels = 0;
};
