#include "Views/Kit/FocusRing.h"

#include "Views/Kit/Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace FocusRing {

namespace {

QColor insideColor();

// Whether the widget shows its focus now.
bool shown(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

constexpr double ringWidth = 2;
// Between a widget's edge and the ring around it.
constexpr int ringGap = 1;
constexpr double cornerRadius = 4;
constexpr double rowRadius = 3;
const QString overlayName = QStringLiteral("focusRing");
const char *const capsule = "focusRingCapsule";
const char *const corners = "focusRingCorners";
const char *const outlineOf = "focusRingOutline";

// The ring inside the rectangle, rounded; in the ring's colour, or in the one given.
void paint(QPainter &painter, const QRectF &rect, double radius = 6, const QColor &color = {})
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.isValid() ? color : FocusRing::color(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const double inset = ringWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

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
        if (const auto *scrolling = qobject_cast<const QAbstractScrollArea *>(target)) {
            scrolling->verticalScrollBar()->installEventFilter(this);
            scrolling->horizontalScrollBar()->installEventFilter(this);
        }
        hide();
    }

    void refresh()
    {
        setVisible(shown(m_target));
        // Content set into a scroll area later lies above an overlay made before it.
        raise();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize: setGeometry(m_target->rect()); break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: refresh(); break;
        // A scroll bar that comes or goes moves the ring's side.
        case QEvent::Show:
        case QEvent::Hide: update(); break;
        default: break;
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paint(painter, ringed());
    }

private:
    // Inside a scroll area's scroll bars, which may be laid over the ring once they appear: a
    // pane whose content grows past it would hide the ring's side behind its bar.
    QRect ringed() const
    {
        QRect area = rect();
        if (const auto *scrolling = qobject_cast<const QAbstractScrollArea *>(m_target)) {
            if (const QScrollBar *bar = scrolling->verticalScrollBar(); bar && bar->isVisible()) {
                if (bar->mapTo(m_target, QPoint(0, 0)).x() > area.center().x())
                    area.setRight(bar->mapTo(m_target, QPoint(0, 0)).x() - 1);
                else area.setLeft(bar->mapTo(m_target, QPoint(bar->width(), 0)).x());
            }
            if (const QScrollBar *bar = scrolling->horizontalScrollBar(); bar && bar->isVisible())
                area.setBottom(bar->mapTo(m_target, QPoint(0, 0)).y() - 1);
        }
        return area;
    }

    QWidget *m_target;
};

const QString pieceName = QStringLiteral("focusRingAround");

// A part of the window's ring: a widget over one side of what it rings, on the nearest scroll
// area's viewport (which cuts it where the content scrolls out) or on the window, taking no input.
// One widget over the whole ring would lie over all it surrounds, and every scroll of a viewport
// under it would repaint all of that.
class Piece : public QWidget {
public:
    explicit Piece(QWidget *host) : QWidget(host)
    {
        setObjectName(pieceName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // Shows the part of the ring around the rectangle that lies in the part given, both in the
    // host's coordinates, over the host's other children and under the cover among them.
    void place(QWidget *host, const QRect &part, const QRectF &around, double radius, const QColor &color,
               QWidget *cover)
    {
        if (parentWidget() != host) setParent(host);
        if (geometry() != part) setGeometry(part);
        const QRectF inside = around.translated(-part.topLeft());
        if (inside != m_rect || radius != m_radius || color != m_color) {
            m_rect = inside;
            m_radius = radius;
            m_color = color;
            update();
        }
        lift(cover);
        show();
    }

    void lift(QWidget *cover)
    {
        raise();
        if (cover && cover->parentWidget() == parentWidget()) stackUnder(cover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paint(painter, m_rect, m_radius, m_color);
    }

private:
    QRectF m_rect;
    double m_radius = 0;
    QColor m_color;
};

Overlay *overlayOf(const QWidget *widget)
{
    return static_cast<Overlay *>(widget->findChild<QWidget *>(overlayName, Qt::FindDirectChildrenOnly));
}

bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return true;
    default: return false;
    }
}

// Follows the input and the focus of every watched window, and keeps the one ring where the
// focus is.
class Tracker : public QObject {
public:
    static Tracker &shared()
    {
        static auto *tracker = new Tracker;
        return *tracker;
    }

    void watch(QWidget *window) { m_windows.push_back(window); }
    void keepUnder(QWidget *cover)
    {
        std::erase_if(m_covers, [](const QPointer<QWidget> &cover) { return cover.isNull(); });
        m_covers.push_back(cover);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (event->spontaneous() && watched->isWidgetType())
                inputFrom(static_cast<QWidget *>(watched)->window(), false);
            break;
        case QEvent::KeyPress:
            if (event->spontaneous() && watched->isWidgetType() && !isModifier(static_cast<QKeyEvent *>(event)->key()))
                inputFrom(static_cast<QWidget *>(watched)->window(), true);
            break;
        // A menu's or the window's shortcut: it goes to an action, typed in the active window.
        case QEvent::Shortcut: inputFrom(QApplication::activeWindow(), true); break;
        case QEvent::Show:
            // Nobody has pointed at anything in a window that appears: where its focus starts is
            // shown. (Qt clears the attribute when it shows a window, before this.)
            if (!event->spontaneous() && watched->isWidgetType() && watches(static_cast<QWidget *>(watched)))
                static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange, true);
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (m_target && watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                if (widget == m_target || widget->isAncestorOf(m_target) || widget == m_viewport) place();
            }
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType() && movedByKeys(static_cast<QFocusEvent *>(event)->reason()))
                bringIntoView(static_cast<QWidget *>(watched));
            break;
        case QEvent::ApplicationPaletteChange:
            // A desktop switched between light and dark: the ring's colour is worked out anew. Qt
            // tells the application at once, and the windows only on a later turn of the loop.
            if (watched == qApp) place();
            break;
        case QEvent::ChildAdded:
            // What a host is given later lies over the ring.
            for (const QPointer<Piece> &piece : m_pieces)
                if (piece && watched == piece->parentWidget() && piece->isVisible()) piece->lift(m_cover);
            break;
        default: break;
        }
        return false;
    }

private:
    Tracker() : QObject(qApp)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    }

    bool watches(const QWidget *window) const
    {
        return window && std::any_of(m_windows.begin(), m_windows.end(), [window](const QPointer<QWidget> &watched) {
                   return watched == window;
               });
    }

    // Tab, a shortcut or a screen that hands its list the focus (a drill-down); not the pointer,
    // whose press must land where it was aimed, nor a window coming back to the front.
    static bool movedByKeys(Qt::FocusReason reason)
    {
        return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason
               || reason == Qt::OtherFocusReason;
    }

    // A scroll area brings the focus into view itself only when Tab moves it within the area: from
    // outside (the toolbar, the sidebar) it would land out of sight.
    static void bringIntoView(QWidget *focused)
    {
        for (QWidget *up = focused->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up);
                area && area->widget() && area->widget()->isAncestorOf(focused)) {
                area->ensureWidgetVisible(focused);
                return;
            }
    }

    void inputFrom(QWidget *window, bool keyboard)
    {
        if (!watches(window) || window->testAttribute(Qt::WA_KeyboardFocusChange) == keyboard) return;
        window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
        // The style reads the attribute when it paints; a pane's own ring shows or hides with it.
        if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == window) {
            focus->update();
            if (Overlay *overlay = overlayOf(focus)) overlay->refresh();
        }
        place();
    }

    void follow(QWidget *now)
    {
        for (const QMetaObject::Connection &connection : m_connections) disconnect(connection);
        m_connections.clear();
        m_target = now;
        m_viewport = nullptr;
        if (auto *view = qobject_cast<QAbstractItemView *>(now); view && ringed(view)) {
            // The ring marks the current row: it follows the row, the rows and the scrolling.
            m_viewport = view->viewport();
            const auto again = [this] { place(); };
            if (QItemSelectionModel *selection = view->selectionModel()) {
                m_connections.push_back(connect(selection, &QItemSelectionModel::currentChanged, this, again));
                m_connections.push_back(connect(selection, &QItemSelectionModel::selectionChanged, this, again));
            }
            if (QAbstractItemModel *model = view->model()) {
                m_connections.push_back(connect(model, &QAbstractItemModel::modelReset, this, again));
                m_connections.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, again));
                m_connections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, again));
                m_connections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, again));
            }
            m_connections.push_back(connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, again));
            m_connections.push_back(connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, again));
            if (auto *table = qobject_cast<QTableView *>(view))
                m_connections.push_back(connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, again));
        }
        place();
    }

    // Whether the window rings the widget, rather than the widget itself or nobody.
    bool ringed(const QWidget *widget) const { return widget && watches(widget->window()) && !overlayOf(widget); }

    void place()
    {
        m_cover = nullptr;
        QWidget *target = m_target;
        if (!target || !ringed(target) || !shown(target) || !target->isVisible()) {
            for (const QPointer<Piece> &piece : m_pieces)
                if (piece) piece->hide();
            return;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(target)) {
            QWidget *viewport = view->viewport();
            const QModelIndex current = view->currentIndex();
            const QRect cell = current.isValid() ? view->visualRect(current) : QRect();
            QColor color = FocusRing::color();
            QRect row = viewport->rect();
            // A current row out of sight leaves the ring around the list.
            if (cell.isValid() && cell.intersects(viewport->rect())) {
                // The whole row as far as it is drawn: a table's columns may end before the list does.
                int right = viewport->width();
                if (auto *table = qobject_cast<QTableView *>(view))
                    right = std::min(right, table->horizontalHeader()->length() - table->horizontalHeader()->offset());
                row = QRect(0, cell.top(), std::max(right, cell.right() + 1), cell.height());
                if (view->selectionModel() && view->selectionModel()->isSelected(current))
                    color = Style::onSelection(color);
            }
            ring(viewport, row, rowRadius, color);
            return;
        }
        // Around the widget (or the one that draws its edge), on the nearest viewport that cuts
        // what scrolls out of it.
        QWidget *shape = target;
        if (auto *outline = qobject_cast<QWidget *>(target->property(outlineOf).value<QObject *>())) shape = outline;
        QWidget *host = shape->window();
        for (QWidget *up = shape->parentWidget(); up && up != host; up = up->parentWidget())
            if (qobject_cast<QAbstractScrollArea *>(up->parentWidget())
                && static_cast<QAbstractScrollArea *>(up->parentWidget())->viewport() == up) {
                host = up;
                break;
            }
        // Where a cover's parent holds the widget, the ring goes there, under the cover.
        for (const QPointer<QWidget> &cover : m_covers)
            if (cover && cover->parentWidget() && host == shape->window()
                && cover->parentWidget()->isAncestorOf(shape)) {
                m_cover = cover;
                host = cover->parentWidget();
                break;
            }
        const QRect edge(shape->mapTo(host, QPoint(0, 0)), shape->size());
        const int out = ringGap + int(ringWidth);
        const QRect around = edge.adjusted(-out, -out, out, out);
        if (crowded(shape) || !host->rect().contains(around)) {
            // Where a neighbour or the viewport's edge leaves no room around it, just inside its
            // edge, past the frame line most controls draw there, on the control's own face.
            ring(host, edge.adjusted(1, 1, -1, -1), cornerRadius, insideColor());
            return;
        }
        const QVariant rounded = shape->property(corners);
        const double radius = shape->property(capsule).toBool()
                                  ? around.height() / 2.0
                                  : (rounded.isValid() ? rounded.toDouble() : cornerRadius) + out;
        ring(host, around, radius, FocusRing::color());
    }

    // Whether a neighbour stands where the ring around the widget would lie (a segment of a
    // picker, a button against a field), whose face the ring would not stand out from.
    bool crowded(const QWidget *widget) const
    {
        const QWidget *parent = widget->parentWidget();
        if (!parent) return false;
        const int out = ringGap + int(ringWidth);
        const QRect area = widget->geometry().adjusted(-out, -out, out, out);
        for (const QObject *child : parent->children()) {
            const auto *sibling = qobject_cast<const QWidget *>(child);
            if (!sibling || sibling == widget || sibling->objectName() == pieceName || sibling->isWindow()
                || !sibling->isVisible())
                continue;
            // One the widget lies on is a backdrop, not a neighbour.
            if (sibling->geometry().intersects(area) && !sibling->geometry().contains(widget->geometry())) return true;
        }
        return false;
    }

    void ring(QWidget *host, const QRect &around, double radius, const QColor &color)
    {
        const QRect bounds = around.adjusted(-1, -1, 1, 1);
        // The top and the bottom take the rounded corners; the sides, the straight lines between.
        const int band = int(std::ceil(radius)) + int(ringWidth) + 2;
        const int side = int(ringWidth) + 2;
        std::vector<QRect> parts{bounds};
        if (2 * band < bounds.height() && 2 * side < bounds.width())
            parts = {QRect(bounds.left(), bounds.top(), bounds.width(), band),
                     QRect(bounds.left(), bounds.bottom() - band + 1, bounds.width(), band),
                     QRect(bounds.left(), bounds.top() + band, side, bounds.height() - 2 * band),
                     QRect(bounds.right() - side + 1, bounds.top() + band, side, bounds.height() - 2 * band)};
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            if (i >= parts.size()) {
                if (m_pieces[i]) m_pieces[i]->hide();
                continue;
            }
            if (!m_pieces[i]) m_pieces[i] = new Piece(host);
            m_pieces[i]->place(host, parts[i], QRectF(around), radius, color, m_cover);
        }
    }

    std::vector<QPointer<QWidget>> m_windows;
    std::vector<QPointer<QWidget>> m_covers;
    // The cover the ring lies under, among its pieces' siblings.
    QPointer<QWidget> m_cover;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_viewport;
    std::array<QPointer<Piece>, 4> m_pieces;
    std::vector<QMetaObject::Connection> m_connections;
};

QColor mixed(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() * (1 - t) + to.redF() * t),
                            float(from.greenF() * (1 - t) + to.greenF() * t),
                            float(from.blueF() * (1 - t) + to.blueF() * t));
}

// The accent where it stands out 3:1 from each background, else mixed toward the text colour until
// it does.
QColor standingOut(const std::vector<QColor> &backgrounds)
{
    const QColor accent = Style::accent();
    const QColor text = Style::primaryText();
    for (int percent = 0; percent <= 100; percent += 5) {
        const QColor candidate = percent == 0 ? accent : mixed(accent, text, percent / 100.0);
        if (std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor &background) {
                return Style::contrast(candidate, background) >= Style::graphicContrast;
            }))
            return candidate;
    }
    return text;
}

// A ring on a control's face: its button colour, shaded as a pressed or checked one is or as the
// light line the style draws inside a raised one, or a field.
QColor insideColor()
{
    const QPalette palette = QApplication::palette();
    const QColor button = palette.color(QPalette::Button);
    return standingOut({button, button.darker(125), button.lighter(200), palette.color(QPalette::Base),
                        palette.color(QPalette::Window)});
}

} // namespace

QColor color()
{
    return standingOut(Style::textBackgrounds());
}

void attach(QWidget *widget)
{
    if (!widget->findChild<QWidget *>(overlayName, Qt::FindDirectChildrenOnly)) new Overlay(widget);
}

void roundLike(QWidget *widget, double radius)
{
    widget->setProperty(corners, radius);
}

void roundLikeCapsule(QWidget *widget)
{
    widget->setProperty(capsule, true);
}

void drawAround(QWidget *focused, QWidget *shape)
{
    focused->setProperty(outlineOf, QVariant::fromValue<QObject *>(shape));
}

void watch(QWidget *window)
{
    Tracker::shared().watch(window);
}

void keepUnder(QWidget *cover)
{
    Tracker::shared().keepUnder(cover);
}

} // namespace FocusRing
