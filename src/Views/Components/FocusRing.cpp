/*
 * Draws keyboard-focus rings. shown decides when a ring appears. paint strokes a 2-pixel rounded
 * rectangle kept inside the given rect. attach lays an input-transparent Overlay child over a
 * widget, and its event filter keeps the overlay sized to the widget and visible only while
 * shown() holds.
 */
#include "Views/Components/FocusRing.h"

#include "Views/Components/Style.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace FocusRing {

namespace {

constexpr double ringWidth = 2;
// attach looks for this name among direct children, so a widget gets at most one overlay.
const QString overlayName = QStringLiteral("focusRing");

// Covers its widget, takes no input, and paints the ring while the widget shows its focus.
class Overlay : public QWidget {
public:
    explicit Overlay(QWidget *target) : QWidget(target), m_target(target)
    {
        setObjectName(overlayName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        target->installEventFilter(this);
        hide();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize: setGeometry(m_target->rect()); break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Content set into a scroll area later lies above an overlay made before it.
            setVisible(shown(m_target));
            raise();
            break;
        default: break;
        }
        // Returning false lets the target still receive every event the filter sees.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paint(painter, rect());
    }

private:
    QWidget *m_target;
};

} // namespace

bool shown(const QWidget *widget)
{
    // WA_KeyboardFocusChange is set on the window when the keyboard last moved focus, so a mouse
    // click's focus shows no ring.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paint(QPainter &painter, const QRectF &rect, double radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.isValid() ? color : Style::accent(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // rect: for a 100-wide rect the centreline runs from 1 to 99.
    const double inset = ringWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

void attach(QWidget *widget)
{
    if (!widget->findChild<QWidget *>(overlayName, Qt::FindDirectChildrenOnly)) new Overlay(widget);
}

} // namespace FocusRing
