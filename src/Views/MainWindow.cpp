/*
 * Main window that hosts a ContentView as its central widget and mirrors the content's title in
 * the window title. On construction it sizes itself to the screen it opens on and centres there.
 * URL drags are accepted, and the dropped URLs are handed to the content, which decides whether to
 * take them. appeared is emitted on programmatic shows, and disappeared on accepted closes.
 */
#include "Views/MainWindow.h"

#include "Views/Kit/FocusRing.h"
#include "Views/ContentView.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

MainWindow::MainWindow(const ViewContext &context, QWidget *parent)
    : QMainWindow(parent), m_content(new ContentView(context, this))
{
    setObjectName(QStringLiteral("main"));
    setMinimumSize(minimumWidth, minimumHeight);
    placeForFirstLaunch();
    setCentralWidget(m_content);
    setAcceptDrops(true);
    FocusRing::watch(this);
    setWindowTitle(m_content->title());
    connect(m_content, &ContentView::titleChanged, this, &QWidget::setWindowTitle);
}

// Each side is 90% of the available room, capped at the opening size and raised to the minimum,
// with the minimum winning when they conflict. For example, with a largest of 1200 and a smallest
// of 800, a room of 1000 gives 900, 2000 gives 1200, and 600 gives 800.
QSize MainWindow::openingSize(QSize available)
{
    const auto fit = [](int room, int largest, int smallest) {
        return std::max(smallest, std::min(largest, int(room * 0.9)));
    };
    return {fit(available.width(), openingWidth, minimumWidth), fit(available.height(), openingHeight, minimumHeight)};
}

void MainWindow::placeForFirstLaunch()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        // With no screen, the room passed is the opening size × 10/9, so its 90% comes back to the
        // opening size, apart from integer rounding.
        resize(openingSize({openingWidth * 10 / 9, openingHeight * 10 / 9}));
        return;
    }
    const QRect area = screen->availableGeometry();
    resize(openingSize(area.size()));
    // The frame is not known before the window is shown: the content is centred.
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore; only shows the program
    // requested emit appeared.
    if (!event->spontaneous()) emit appeared();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // disappeared is emitted only when the close was accepted and the window really goes away.
    if (event->isAccepted()) emit disappeared();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL drag is accepted here; whether the URLs are usable is decided on drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // The drop is accepted only if the content takes the URLs; otherwise it is ignored so the drag
    // source sees a refusal.
    if (m_content->acceptDrop(event->mimeData()->urls())) event->acceptProposedAction();
    else event->ignore();
}
