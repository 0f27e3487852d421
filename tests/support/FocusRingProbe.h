#pragma once

// Whether the keyboard focus shows where it is, read off the window's pixels: the window around a
// widget with the focus on it and with the focus taken away. What the focus adds must hold a ring
// at least 2 px wide that stands out 3:1 from what lies under it, closed on all four sides.

#include "Views/Kit/Style.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <string>

namespace FocusRingProbe {

// The window around the widget as it is and as it is without the focus (given back after).
struct Pictures {
    QImage with;
    QImage without;
};

inline Pictures around(QWidget *widget, int margin = 4)
{
    QWidget *window = widget->window();
    const QRect area =
        QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-margin, -margin, margin, margin);
    const QRect shown = area.intersected(window->rect());
    Pictures pictures;
    pictures.with = window->grab(shown).toImage();
    widget->clearFocus();
    pictures.without = window->grab(shown).toImage();
    widget->setFocus(Qt::OtherFocusReason);
    return pictures;
}

// Empty when the pictures show such a ring, else what is missing.
inline std::string missingRing(const Pictures &pictures)
{
    const QImage &with = pictures.with;
    const QImage &without = pictures.without;
    if (with.size() != without.size() || with.isNull()) return "no pictures";
    const auto strong = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < with.width() && y < with.height()
               && Style::contrast(with.pixelColor(x, y), without.pixelColor(x, y)) >= Style::graphicContrast;
    };
    int left = with.width(), right = -1, top = with.height(), bottom = -1;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (strong(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return "nothing stands out 3:1";
    if (right - left < 4 || bottom - top < 4) return "too small for a ring";
    // The outermost band of what changed, across the middle of each side, 2 px deep.
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    const struct {
        const char *side;
        int x, y, dx, dy;
    } sides[] = {{"top", midX, top, 0, 1},
                 {"bottom", midX, bottom, 0, -1},
                 {"left", left, midY, 1, 0},
                 {"right", right, midY, -1, 0}};
    for (const auto &side : sides)
        if (!strong(side.x, side.y) || !strong(side.x + side.dx, side.y + side.dy))
            return std::string("no ring 2 px wide at the ") + side.side;
    return {};
}

} // namespace FocusRingProbe
