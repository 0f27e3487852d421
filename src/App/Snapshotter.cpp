/*
 * Runs the snapshot mode as one object that deletes itself and is driven by timers on the main
 * event loop. run starts a SnapshotRun only when the folder is set and no run is active. The run
 * waits until every load of the launch has ended, then checks for a trail, a shown main window and
 * the folder, and sizes and centres the window. It then walks the screen list: set a screen, wait,
 * grab it, save it. Whichever way a run ends, finish clears the shared flag, schedules the
 * object's deletion and ends the application with the status.
 */
#include "App/Snapshotter.h"

#include "App/AppServices.h"
#include "App/LaunchArguments.h"
#include "Engine/Record/AuditEvents.h"
#include "Platform/Background.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Shared by run, isRunning and finish: it is set before the run object exists and cleared only in
// finish, so a call to run in between does nothing.
bool running = false;

// One run: its state lives here between timer callbacks.
class SnapshotRun : public QObject {
public:
    SnapshotRun(AppServices &services, QString folder, const QList<QFuture<void>> &loads,
                std::function<void(int)> terminate)
        : m_services(services), m_folder(std::move(folder)), m_asked(!loads.isEmpty()), m_terminate(std::move(terminate))
    {
        // A load that failed or was undone ends as well: the run waits for its end, not its success.
        for (const QFuture<void> &load : loads) {
            // Every load is counted before its callback can fire, so start runs once, when the
            // count drops to zero at the last load's end.
            ++m_loading;
            Background::whenDone(load, this, [this](const QFuture<void> &) {
                if (--m_loading == 0) start();
            });
        }
        // With no loads, start is put on the event loop instead of called here, so it runs after
        // the constructor and run have returned.
        if (m_loading == 0) QTimer::singleShot(0, this, &SnapshotRun::start);
    }

private:
    void start()
    {
        const AuditStore &store = m_services.store();
        if (store.sources().empty()) {
            const QString error = store.lastError();
            // m_asked is false when the launch named nothing, so the sentence says how to give a
            // trail; otherwise it is the store's last error, or a general sentence when that is
            // empty.
            if (!m_asked) fail(QStringLiteral("No trail to photograph: name one, or --sample."));
            else fail(error.isEmpty() ? QStringLiteral("No trail was loaded.") : error);
            return;
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *main = qobject_cast<QMainWindow *>(window);
            if (main && main->isVisible() && main->centralWidget()) {
                m_window = main;
                break;
            }
        }
        if (!m_window) {
            fail(QStringLiteral("The window is not shown, so no screen could be photographed."));
            return;
        }
        if (!QDir().mkpath(m_folder)) {
            fail(QStringLiteral("Could not make the folder %1.").arg(QDir::toNativeSeparators(m_folder)));
            return;
        }
        // The window is centred in the screen's free area: in a 1920x1080 area at the origin, the
        // centre (960,540) minus (720,450) puts its corner at (240,90).
        m_window->resize(Snapshotter::width, Snapshotter::height);
        if (QScreen *screen = m_window->screen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - m_window->rect().center());
        }
        m_screens = snapshotScreens(qEnvironmentVariable("QUILLMARSH_SNAPSHOT_SCREENS"));
        showNext();
    }

    void showNext()
    {
        if (m_next >= m_screens.size()) {
            finish(0);
            return;
        }
        const Screen screen = m_screens[m_next];
        AuditStore &store = m_services.store();
        store.setScreen(screen);
        // With nothing selected, the first exec record that has an identity and a subject with
        // euid 0 becomes the selection; with no such record it stays empty.
        if (screen == Screen::events && !store.selectedRecordID()) {
            for (const AuditRecord &record : store.records()) {
                if (AuditEvents::exec.contains(record.event) && record.identity() && record.subject()
                    && record.subject()->euid == 0) {
                    store.setSelectedRecordID(record.id);
                    break;
                }
            }
        }
        // The alerts are muted and then given the store's findings. The first critical alert is
        // selected, or the selection is cleared when none is critical.
        if (screen == Screen::monitor && qEnvironmentVariableIsSet("QUILLMARSH_ALERTS_PATH")) {
            AlertCenter &alerts = m_services.alerts();
            alerts.setMuted(true);
            alerts.handle(store.findings(), store.records());
            std::optional<Uuid> critical;
            for (const MonitorAlert &alert : alerts.alerts()) {
                if (alert.severity() == Severity::critical) {
                    critical = alert.id;
                    break;
                }
            }
            alerts.setSelectedAlertID(critical);
        }
        // Screens derive their rows on the pool: the picture waits until every result has landed.
        QTimer::singleShot(Snapshotter::settleMs, this, [this, screen] {
            Background::whenSettled(this, [this, screen] {
                capture(screen);
                // Each next screen starts from a timer callback, so the walk does not deepen the
                // stack.
                ++m_next;
                showNext();
            });
        });
    }

    void capture(Screen screen)
    {
        const QString path = QDir(m_folder).filePath(QString::fromUtf8(rawValue(screen)) + QStringLiteral(".png"));
        const QPixmap image = m_window ? m_window->grab() : QPixmap();
        // A failed grab or save is only noted: the remaining screens are still taken, and finish
        // reports every path at once.
        if (image.isNull() || !image.save(path, "PNG")) m_unwritten.append(QDir::toNativeSeparators(path));
    }

    void fail(const QString &sentence)
    {
        // Logging is off in this mode; the sentence is what the caller of the run reads.
        std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
        finish(1);
    }

    void finish(int status)
    {
        if (status == 0 && !m_unwritten.isEmpty()) {
            // fail calls finish with 1, so this branch runs at most once.
            fail(QStringLiteral("Could not write %1.").arg(m_unwritten.join(QStringLiteral(", "))));
            return;
        }
        running = false;
        deleteLater();
        if (m_terminate) m_terminate(status);
        else QCoreApplication::exit(status);
    }

    AppServices &m_services;
    QString m_folder;
    bool m_asked;      // whether the launch opened anything
    int m_loading = 0; // its loads not ended yet
    std::function<void(int)> m_terminate;
    QStringList m_unwritten;
    QPointer<QMainWindow> m_window;
    std::vector<Screen> m_screens;
    size_t m_next = 0;
};

} // namespace

namespace Snapshotter {

std::optional<QString> directory()
{
    if (!qEnvironmentVariableIsSet("QUILLMARSH_SNAPSHOT_DIR")) return std::nullopt;
    const QString folder = qEnvironmentVariable("QUILLMARSH_SNAPSHOT_DIR");
    // Set but empty means the current directory; unset turns the mode off.
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

void run(AppServices &services, const QList<QFuture<void>> &loads, std::function<void(int status)> terminate)
{
    const std::optional<QString> folder = directory();
    if (!folder || running) return;
    running = true;
    new SnapshotRun(services, *folder, loads, std::move(terminate));
}

bool isRunning()
{
    return running;
}

} // namespace Snapshotter
