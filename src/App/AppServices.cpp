/*
 * Implements the process-wide services and the two pure launch rules. The constructor routes the
 * live monitor's analysis results and unexpected stops into the alert centre. At launch, the alert
 * centre's settings and tray availability are fed into closesWindowAtLaunch, and a delayed close
 * may follow. Every window change ends in setActivationPolicy, which emits its signal only on a
 * real change.
 */
#include "App/AppServices.h"

#include "Platform/AutostartLoginItem.h"
#include "Platform/DBusNotificationCenter.h"
#include "Platform/IconBadge.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int launchCloseDelayMs = 300;

} // namespace

bool quitsAfterLastWindowClosed(const BackgroundSettings &settings)
{
    // All three conditions must hold for the process to stay alive, so {true, true, false} still
    // quits. Without a tray the result is true whatever the other two settings say.
    return !(settings.keepRunningInBackground && settings.showMenuBarIcon && settings.trayAvailable);
}

bool closesWindowAtLaunch(const BackgroundSettings &settings, int argumentCount)
{
    // Besides the same three conditions, the window must not be wanted at launch, and
    // argumentCount must be 1 or less, meaning the program path alone. A launch given one file has
    // argumentCount 2 and keeps its window.
    return !settings.openWindowAtLaunch && settings.keepRunningInBackground && settings.showMenuBarIcon
           && settings.trayAvailable && argumentCount <= 1;
}

AppServices::AppServices(const AlertCenter::Platform &platform, QObject *parent)
    : AppServices(platform, LiveMonitor::Environment{}, parent)
{}

AppServices::AppServices(const AlertCenter::Platform &platform, LiveMonitor::Environment liveEnvironment,
                         QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_live(std::move(liveEnvironment))
    , m_alerts(std::make_unique<AlertCenter>(platform))
{
    // The default asks Qt on every call rather than caching the answer, so a tray that appears
    // later is noticed.
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    AlertCenter *alerts = m_alerts.get();
    m_live.setOnAnalysis([alerts](const std::vector<Finding> &findings, const std::vector<AuditRecord> &records) {
        alerts->handle(findings, records);
    });
    m_live.setOnUnexpectedStop([alerts](const QString &message) { alerts->raiseMonitorAlert(message); });
}

AppServices::~AppServices() = default;

void AppServices::nameApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Quillmarsh"));
    QApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmarsh"));
    QApplication::setDesktopFileName(QStringLiteral("quillmarsh"));
}

AppServices &AppServices::shared()
{
    // Function statics: built once, on first use, and never torn down before exit.
    static DBusNotificationCenter notifications;
    static AutostartLoginItem loginItem;
    static IconBadge badge;
    // This static is declared after the three platform layers, so at exit it is destroyed before
    // them and never points at layers already gone. The fourth platform entry is left null.
    static AppServices services({&notifications, &loginItem, &badge, nullptr});
    return services;
}

bool AppServices::menuBarIconShown()
{
    return m_alerts->showMenuBarIcon() && trayAvailable();
}

void AppServices::setActivationPolicy(ActivationPolicy policy)
{
    // A repeated policy returns here, so activationPolicyChanged is never emitted twice for the
    // same state.
    if (policy == m_policy) return;
    m_policy = policy;
    emit activationPolicyChanged();
}

void AppServices::showMainWindow(std::optional<Screen> screen)
{
    // The screen is set only when it differs, and nullopt keeps the current screen.
    if (screen && *screen != m_store.screen()) m_store.setScreen(*screen);
    setActivationPolicy(ActivationPolicy::regular);
    // Until the main window installs openMainWindow, this call changes only the screen and the
    // policy.
    if (openMainWindow) openMainWindow();
}

void AppServices::applicationLaunched(int argumentCount)
{
    // Capture starts before the window rule is checked and does not depend on it.
    if (m_alerts->startCaptureAtLaunch()) m_live.start();
    const BackgroundSettings settings{m_alerts->openWindowAtLaunch(), m_alerts->keepRunningInBackground(),
                                      m_alerts->showMenuBarIcon(), trayAvailable()};
    // The close is deferred by launchCloseDelayMs on a timer owned by this object, so it never
    // runs after the services are gone.
    if (closesWindowAtLaunch(settings, argumentCount))
        QTimer::singleShot(launchCloseDelayMs, this, &AppServices::closeMainWindows);
}

void AppServices::closeMainWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("main") || window->windowTitle() == QLatin1String("Quillmarsh"))
            window->close();
    // The policy becomes accessory even when no window matched.
    setActivationPolicy(ActivationPolicy::accessory);
}
