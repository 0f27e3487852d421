/*
 * Ties the main window and the tray icon to the process-wide services. The constructor builds the
 * window over the store, live capture, alert centre and layout settings, restores its geometry,
 * installs the menus, and keeps the tray in step with the alert centre's icon setting. When the
 * window appears, it installs the services' openMainWindow, applies the launch arguments and any
 * queued URLs, and in snapshot mode passes the started loads to the Snapshotter. When the window
 * disappears, it saves the geometry and may drop to the accessory policy. The tray reaches the
 * window through a popup panel, a context menu rebuilt on each showing, and reopen.
 */
#include "App/MainScene.h"

#include "App/AppDelegate.h"
#include "App/AppMenus.h"
#include "App/AppServices.h"
#include "App/Snapshotter.h"
#include "Platform/IconBadge.h"
#include "Store/NativePath.h"
#include "Views/Records/CaptureControl.h"
#include "Views/Kit/Symbols.h"
#include "Views/MainWindow.h"
#include "Views/Monitor/MenuBarIcon.h"
#include "Views/Monitor/MenuBarMonitorView.h"
#include "Views/Monitor/MonitorStatusLine.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QSystemTrayIcon>

namespace {

QIcon applicationIcon()
{
    return symbolIcon(Symbol::shieldLeftHalfFilledBadgeCheckmark, Style::Tone::fixed(QColor(0x0A, 0x84, 0xFF)));
}

const QString geometryKey = QStringLiteral("layout/window");

// Where the window keeps its size, place and pane widths for the next launch: the user defaults,
// except in the snapshot mode, which neither reads nor writes them.
QSettings *layoutSettings(AppServices &services)
{
    // A null result switches off every geometry read and write below, since each one first checks
    // m_layout.
    return Snapshotter::directory() ? nullptr : services.alerts().defaults();
}

QList<QUrl> fileUrls(const QList<QByteArray> &paths)
{
    QList<QUrl> urls;
    // Each path, still as raw bytes, becomes a URL, and the order of the input is kept.
    for (const QByteArray &path : paths) urls.append(NativePath::toUrl(path));
    return urls;
}

} // namespace

MainScene::MainScene(AppServices &services, AppDelegate &delegate, QList<QByteArray> arguments, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_delegate(delegate)
    , m_arguments(std::move(arguments))
    , m_layout(layoutSettings(services))
    , m_window(new MainWindow({&services.store(), &services.live(), &services.alerts(), m_layout}))
{
    // The size and place the window had when it was last closed; the opening size otherwise.
    if (m_layout) m_window->restoreGeometry(m_layout->value(geometryKey).toByteArray());
    // At quit, saveGeometry writes only while the window is visible, because a window closed
    // earlier already wrote its geometry in disappeared.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainScene::saveGeometry);
    QApplication::setWindowIcon(applicationIcon());
    installMenus(*m_window, services);
    connect(m_window, &MainWindow::appeared, this, &MainScene::appeared);
    connect(m_window, &MainWindow::disappeared, this, &MainScene::disappeared);
    connect(&services.alerts(), &AlertCenter::showMenuBarIconChanged, this, &MainScene::updateTray);
    // Called once here so the tray matches the setting at start, not only after the first change.
    updateTray();
}

MainScene::~MainScene()
{
    delete m_window;
}

void MainScene::openWindow()
{
    // Only the minimized bit is cleared, so a maximized or full-screen state survives before show,
    // raise and activateWindow bring the window forward.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void MainScene::appeared()
{
    // Installed on every appearance, so from now on services.showMainWindow reaches this window.
    m_services.openMainWindow = [this] { openWindow(); };
    m_services.setActivationPolicy(AppServices::ActivationPolicy::regular);
    AuditStore &store = m_services.store();
    const LaunchRequest request = parseLaunchArguments(m_arguments);
    if (request.screen && *request.screen != store.screen()) store.setScreen(*request.screen);
    // Both read the records now: the sample's task has only been started when the paths look.
    const bool empty = store.records().empty();
    QList<QFuture<void>> loads;
    // Launch loads run only into an empty store, so a window that appears again with records
    // already loaded does not load the sample or the launch paths a second time.
    if (request.sample && empty) loads.append(store.openSample());
    if (!request.paths.isEmpty() && empty) loads.append(store.open(fileUrls(request.paths), TrailSource::Kind::file));
    AuditStore *storePointer = &store;
    // From here on, URLs the delegate receives open at once. Those that arrived before the window
    // appeared sit in pendingURLs, and std::exchange empties the list so each URL loads only once.
    m_delegate.openHandler = [storePointer](const QList<QUrl> &urls) {
        storePointer->open(urls, TrailSource::Kind::file);
    };
    if (!m_delegate.pendingURLs.isEmpty()) {
        const QList<QUrl> pending = std::exchange(m_delegate.pendingURLs, {});
        loads.append(store.open(pending, TrailSource::Kind::file));
    }
    // Snapshot mode receives every load started here, including the sample, the launch paths and
    // the queued URLs.
    if (Snapshotter::directory()) Snapshotter::run(m_services, loads);
}

void MainScene::saveGeometry()
{
    if (m_layout && m_window->isVisible()) m_layout->setValue(geometryKey, m_window->saveGeometry());
}

void MainScene::disappeared()
{
    // Closed: isVisible() is already false, so the geometry is written here.
    if (m_layout) m_layout->setValue(geometryKey, m_window->saveGeometry());
    AlertCenter &alerts = m_services.alerts();
    // The window's disappearance switches to accessory only when the process keeps running and its
    // tray icon can actually be shown; otherwise the policy stays regular.
    if (alerts.keepRunningInBackground() && m_services.menuBarIconShown())
        m_services.setActivationPolicy(AppServices::ActivationPolicy::accessory);
}

// The tray's way back to the window, as a click on the dock icon is elsewhere: the delegate
// brings the window back when none is visible; a visible one only comes to the front.
void MainScene::reopen()
{
    // A minimized window counts as not visible, so the delegate is told to bring it back rather
    // than to raise it.
    const bool visible = m_window->isVisible() && !m_window->isMinimized();
    m_delegate.handleReopen(visible);
    if (visible) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void MainScene::handleForwarded(const LaunchRequest &request)
{
    // Forwarded paths go through the delegate's openURLs, the same route as URLs opened from
    // outside. The window then comes forward on the requested screen, or on its current screen
    // when the request names none.
    if (!request.paths.isEmpty()) m_delegate.openURLs(fileUrls(request.paths));
    m_services.showMainWindow(request.screen);
}

void MainScene::updateTray()
{
    const bool shown = m_services.menuBarIconShown();
    if (!shown) {
        // Deleting the tray also removes its context menu through the destroyed connection below,
        // and ends every connection that used the tray as its context.
        delete m_tray;
        m_tray = nullptr;
        return;
    }
    // An icon that already exists keeps its connections, so repeated setting changes never connect
    // the same signals twice.
    if (m_tray) return;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QString::fromLatin1(menuBarIconAccessibilityLabel));
    // Some desktops never report a click on the icon; the menu offers what the panel does.
    auto *menu = new QMenu;
    connect(m_tray, &QObject::destroyed, menu, &QObject::deleteLater);
    // The menu is refilled on each showing, so the status line, the capture action and the alert
    // list are current when it opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillTrayMenu(*menu); });
    fillTrayMenu(*menu);
    m_tray->setContextMenu(menu);
    // A single click opens the panel and a double click reopens the window; every other activation
    // reason is ignored.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) showTrayPanel();
        else if (reason == QSystemTrayIcon::DoubleClick) reopen();
    });
    connect(&m_services.live(), &LiveMonitor::stateChanged, m_tray, [this] { updateTrayIcon(); });
    connect(&m_services.alerts(), &AlertCenter::alertsChanged, m_tray, [this] { updateTrayIcon(); });
    // Only an IconBadge can report label changes. Any other DockBadge, or a null one, leaves the
    // icon without badge updates.
    if (auto *badge = dynamic_cast<IconBadge *>(m_services.badge()))
        connect(badge, &IconBadge::labelChanged, m_tray, [this] { updateTrayIcon(); });
    updateTrayIcon();
    m_tray->show();
}

void MainScene::updateTrayIcon()
{
    if (!m_tray) return;
    const QIcon icon = menuBarIcon(m_services.live().state(), m_services.alerts().unacknowledgedCount());
    auto *badge = dynamic_cast<IconBadge *>(m_services.badge());
    // The badge label is drawn over the state icon only when the platform's badge is an IconBadge;
    // otherwise the plain icon is used.
    m_tray->setIcon(badge ? IconBadge::drawn(icon, badge->label()) : icon);
}

MenuBarMonitorView::Actions MainScene::panelActions()
{
    MenuBarMonitorView::Actions actions;
    actions.openApplication = [this] { reopen(); };
    actions.showMainWindow = [this](Screen screen) { m_services.showMainWindow(screen); };
    actions.quit = [] { QCoreApplication::quit(); };
    return actions;
}

void MainScene::showTrayPanel()
{
    delete m_panel;
    m_panel = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_panel->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MenuBarMonitorView(&m_services.live(), &m_services.alerts(), panelActions(), m_panel);
    connect(view, &MenuBarMonitorView::finished, m_panel, &QWidget::close);
    layout->addWidget(view);
    m_panel->adjustSize();
    // Beside the icon when the desktop says where it is, else at the pointer; kept on screen.
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    // Example: for an icon at (1800, 0) sized 24×24 the anchor is (1800, 23). A panel 400 wide on
    // a screen 1920 wide would end at 2199, so moveRight(1919) shifts its left edge to 1520.
    const QPoint anchor = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    QRect frame(anchor, m_panel->size());
    if (const QScreen *screen = QGuiApplication::screenAt(anchor)) {
        const QRect available = screen->availableGeometry();
        // A panel that runs off the bottom flips above, with its bottom one pixel over the icon or
        // the pointer. The two std::max calls then pull it back if that overshot the top or the
        // left edge.
        if (frame.bottom() > available.bottom()) frame.moveBottom((icon.isValid() ? icon.top() : anchor.y()) - 1);
        if (frame.right() > available.right()) frame.moveRight(available.right());
        frame.moveTop(std::max(frame.top(), available.top()));
        frame.moveLeft(std::max(frame.left(), available.left()));
    }
    m_panel->move(frame.topLeft());
    m_panel->show();
}

void MainScene::fillTrayMenu(QMenu &menu)
{
    menu.clear();
    LiveMonitor &live = m_services.live();
    AlertCenter &alerts = m_services.alerts();
    QAction *status = menu.addAction(monitorStatusText(live.state(), live.startedAt(), live.totalReceived()));
    // The first entry only shows the monitor's status and cannot be chosen.
    status->setEnabled(false);
    const bool starting = CaptureControl::isStarting(live.state());
    if (CaptureControl::isRunning(live.state()) || starting) {
        QAction *stop = menu.addAction(QStringLiteral("Stop Monitoring"), this, [&live] { CaptureControl::stop(live); });
        // While capture is starting, Stop is listed but disabled, so a start in progress cannot be
        // stopped from this menu.
        stop->setEnabled(!starting);
    } else {
        menu.addAction(QStringLiteral("Start Monitoring"), &live, &LiveMonitor::start);
    }
    if (alerts.unacknowledgedCount() > 0)
        menu.addAction(QStringLiteral("Acknowledge All"), &alerts, &AlertCenter::acknowledgeAll);
    const std::vector<MonitorAlert> &history = alerts.alerts();
    if (!history.empty()) menu.addSeparator();
    // At most recentCount alerts are listed, taken from the front of the history.
    for (size_t i = 0; i < std::min<size_t>(history.size(), MenuBarMonitorView::recentCount); ++i) {
        QString rule = QString::fromStdString(history[i].rule);
        // Ampersands are doubled so Qt shows them instead of reading them as mnemonics. The alert
        // id is captured by value, so the entry still selects the right alert after the history
        // changes.
        menu.addAction(rule.replace(u'&', QStringLiteral("&&")), this, [this, id = history[i].id] {
            m_services.alerts().setSelectedAlertID(id);
            m_services.showMainWindow(Screen::monitor);
        });
    }
    menu.addSeparator();
    const MenuBarMonitorView::Actions actions = panelActions();
    menu.addAction(QStringLiteral("Open Quillmarsh"), this, actions.openApplication);
    // Settings opens the main window on the monitor screen.
    menu.addAction(QStringLiteral("Settings…"), this, [show = actions.showMainWindow] { show(Screen::monitor); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), this, actions.quit);
}
