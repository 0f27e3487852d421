/*
 * Keeps the monitor's alert list and settings, and turns findings into alerts. At construction the
 * settings are read from QSettings, and each setter writes its value back, with one sync queued
 * per event-loop pass. handle filters findings by minimum severity and by a key set seeded from
 * the saved history, and builds alerts with evidence text from the matching records. add then
 * stores them newest first, saves the history and updates the badge, and notify posts them.
 * Acknowledging, deleting and clearing change the list and save the whole history each time.
 */
#include "Services/AlertCenter.h"

#include "Engine/Analysis/RecordFormatter.h"
#include "Engine/BSM/UserResolver.h"
#include "Platform/Logging.h"
#include "Services/AlertNotifications.h"
#include "Services/LaunchAtLogin.h"

#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// The most record IDs, counted from the last, that a finding's alert turns into evidence text.
constexpr size_t evidenceRecords = 5;
// A record's text runs to 110 M characters. Cut at this, a full history of five texts an alert
// stays far below what is read back (256 MiB), whatever bytes the texts hold.
constexpr size_t evidenceTextLimit = 8 * 1024;

// The rule and texts of the alert raised when live capture ends on its own; its key is built from
// the time it is raised.
constexpr const char *stoppedRule = "Background monitoring stopped";
constexpr const char *stoppedExplanation =
    "Live capture ended without being stopped from Quillmarsh, so new activity is no longer being checked. "
    "Restart monitoring from the menu bar or the Background Monitor screen.";
// The texts of the alert that sendTestAlert raises; its key carries a fresh random ID, so every
// test is a new alert.
constexpr const char *testRule = "Test alert";
constexpr const char *testSummary = "This is what a High or Critical finding will look like.";
constexpr const char *testExplanation =
    "Sent from the Background Monitor settings to check that notifications are delivered.";

// Wall-clock seconds since the epoch, with fractions, used for raisedAt and for the monitor
// alert's key.
double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The shortest text that reads back to the same double, always with its fraction ("12.0").
std::string secondsText(double seconds)
{
    // Fixed notation writes every digit before the point, up to 309 for the largest double, so the
    // buffer fits any value. For example, 12.0 prints as "12" and becomes "12.0", while 12.5 stays
    // "12.5". NaN and infinity get no ".0".
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (std::isfinite(seconds) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

template <typename T>
bool assign(T &field, T value)
{
    // Stores the value only when it differs and reports this, so each setter emits its signal only
    // on a real change.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// Settings files are edited by hand too: a value that is no Boolean counts as not stored.
std::optional<bool> readBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // A number counts as true when nonzero, numeric text such as "2" included; after that,
    // "true"/"yes" and "false"/"no" are accepted in any letter case.
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    if (isNumber) return number != 0;
    const QString text = value.toString().trimmed().toLower();
    if (text == "true" || text == "yes") return true;
    if (text == "false" || text == "no") return false;
    return std::nullopt;
}

// A stored value that is no severity, a number outside 0 to 4 or no number at all, reads as high.
Severity readSeverity(const QVariant &value)
{
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    // Text that is no number goes straight to high. A number goes through severityFromRawValue,
    // and becomes high where that finds no severity, as for 7.
    if (!isNumber) return Severity::high;
    return severityFromRawValue(number).value_or(Severity::high);
}

std::string loginName()
{
    // The resolver's name for the real user ID, or else the ID's own digits.
    const uid_t uid = ::getuid();
    return UserResolver::shared().name(uint32_t(uid)).value_or(std::to_string(uid));
}

MonitorAlert monitorAlert(double raisedAt)
{
    // The shared start of monitor and test alerts: a fresh ID, equal event and raise times, high
    // severity and the Monitor category. Callers fill in the key, rule, texts and user.
    MonitorAlert alert;
    alert.id = Uuid::random();
    alert.kind = MonitorAlert::Kind::monitor;
    alert.eventTime = raisedAt;
    alert.raisedAt = raisedAt;
    alert.severityRaw = rawValue(Severity::high);
    alert.category = "Monitor";
    return alert;
}

} // namespace

AlertCenter::AlertCenter(const Platform &platform, QObject *parent)
    : QObject(parent)
    , m_notifications(platform.notifications)
    , m_loginItem(platform.loginItem)
    , m_badge(platform.badge)
    , m_defaults(platform.defaults ? platform.defaults : new QSettings(this))
    , m_history(AlertHistory::defaultPath())
{
    // Notifications and the login item are required, but the badge may be null, which updateBadge
    // checks. When no defaults are given, a QSettings parented to this object is made and goes
    // with it.
    Q_ASSERT(m_notifications && m_loginItem);
    // Reading runs the setters, so each stored value is written back in the setter's type (a
    // hand-written "yes" becomes a Boolean), and a sync is queued.
    readSettings();
    if (m_defaults->status() != QSettings::NoError) {
        // Marked as told, so syncSettings does not warn a second time about the error QSettings
        // keeps.
        m_settingsFailureTold = true;
        qCWarning(lcServices).noquote() << "The settings in" << m_defaults->fileName()
                                        << "could not be read; the defaults apply.";
    }
    // Loaded after the settings; its keys are seeded so that findings alerted in earlier runs are
    // not raised again.
    load();
    setLoginItemStatus(m_loginItem->status());
    refreshNotificationStatus();
    connect(m_notifications, &NotificationCenter::activated, this, &AlertCenter::activated);
}

void AlertCenter::readSettings()
{
    const auto stored = [this](const char *key) -> std::optional<QVariant> {
        if (!m_defaults->contains(key)) return std::nullopt;
        return m_defaults->value(key);
    };
    const auto storedBool = [&](const char *key) -> std::optional<bool> {
        const auto value = stored(key);
        return value ? readBool(*value) : std::nullopt;
    };

    if (const auto value = stored(minSeverityKey)) setMinimumSeverity(readSeverity(*value));
    if (const auto value = storedBool(backgroundKey)) setKeepRunningInBackground(*value);
    if (const auto value = storedBool(notifyKey)) setNotificationsEnabled(*value);
    if (const auto value = storedBool(soundKey)) setPlaySound(*value);
    // Unlike the other keys, this one is always set: false when missing or unreadable, and so
    // always written back.
    setStartCaptureAtLaunch(storedBool(autostartKey).value_or(false));
    if (const auto value = storedBool(menubarKey)) setShowMenuBarIcon(*value);
    if (const auto value = storedBool(openWindowKey)) setOpenWindowAtLaunch(*value);
}

AlertCenter::~AlertCenter()
{
    // A queued single-shot sync is dropped along with its context object, so it runs here instead.
    if (m_settingsSyncPending) syncSettings();
}

void AlertCenter::writeSetting(const char *key, const QVariant &value)
{
    m_defaults->setValue(key, value);
    // Written once the event loop is back, as QSettings itself would, but here where a failure
    // can be seen: it has no place on screen, so it goes to standard error.
    if (m_settingsSyncPending) return;
    // Several writes in one pass share one sync: the flag stops further timers until syncSettings
    // clears it.
    m_settingsSyncPending = true;
    QTimer::singleShot(0, this, &AlertCenter::syncSettings);
}

void AlertCenter::syncSettings()
{
    m_settingsSyncPending = false;
    m_defaults->sync();
    // QSettings keeps the first error it met, so it is told once.
    if (m_defaults->status() == QSettings::NoError || std::exchange(m_settingsFailureTold, true)) return;
    qCWarning(lcServices).noquote() << "The settings could not be saved to" << m_defaults->fileName();
}

void AlertCenter::setMinimumSeverity(Severity value)
{
    if (assign(m_minimumSeverity, value)) emit minimumSeverityChanged();
    // Written even when unchanged, so the value read at construction is stored back in this form.
    writeSetting(minSeverityKey, rawValue(value));
}

void AlertCenter::setKeepRunningInBackground(bool value)
{
    if (assign(m_keepRunningInBackground, value)) emit keepRunningInBackgroundChanged();
    writeSetting(backgroundKey, value);
}

void AlertCenter::setNotificationsEnabled(bool value)
{
    if (assign(m_notificationsEnabled, value)) emit notificationsEnabledChanged();
    writeSetting(notifyKey, value);
    // Turning notifications on, even when they are already on, asks for authorization again; the
    // status refreshes only if this object still exists.
    if (value) requestAuthorization();
}

void AlertCenter::setPlaySound(bool value)
{
    if (assign(m_playSound, value)) emit playSoundChanged();
    writeSetting(soundKey, value);
}

void AlertCenter::setStartCaptureAtLaunch(bool value)
{
    if (assign(m_startCaptureAtLaunch, value)) emit startCaptureAtLaunchChanged();
    writeSetting(autostartKey, value);
}

void AlertCenter::setShowMenuBarIcon(bool value)
{
    if (assign(m_showMenuBarIcon, value)) emit showMenuBarIconChanged();
    writeSetting(menubarKey, value);
}

void AlertCenter::setOpenWindowAtLaunch(bool value)
{
    if (assign(m_openWindowAtLaunch, value)) emit openWindowAtLaunchChanged();
    writeSetting(openWindowKey, value);
}

void AlertCenter::setAlerts(std::vector<MonitorAlert> alerts)
{
    // Compares whole lists, so a list equal to the current one emits nothing.
    if (assign(m_alerts, std::move(alerts))) emit alertsChanged();
}

int64_t AlertCenter::unacknowledgedCount() const
{
    return AlertHistory::unacknowledgedCount(m_alerts);
}

void AlertCenter::setNotificationStatus(NotificationAuthorization value)
{
    if (assign(m_notificationStatus, value)) emit notificationStatusChanged();
}

void AlertCenter::refreshLoginItemStatus()
{
    setLoginItemStatus(m_loginItem->status());
}

void AlertCenter::setLoginItemStatus(LoginItemStatus value)
{
    if (assign(m_loginItemStatus, value)) emit loginItemStatusChanged();
}

void AlertCenter::setSelectedAlertID(std::optional<Uuid> value)
{
    if (assign(m_selectedAlertID, value)) emit selectedAlertIDChanged();
}

void AlertCenter::setLastError(QString value)
{
    if (assign(m_lastError, std::move(value))) emit lastErrorChanged();
}

void AlertCenter::setMuted(bool value)
{
    if (assign(m_muted, value)) emit mutedChanged();
}

bool AlertCenter::launchAtLogin() const
{
    return LaunchAtLogin::isOn(m_loginItemStatus);
}

void AlertCenter::setLaunchAtLogin(bool on)
{
    // An error goes to lastError, but the status is still taken from the outcome, whether the
    // attempt failed or not.
    const LaunchAtLogin::Outcome outcome = LaunchAtLogin::assign(*m_loginItem, on);
    if (!outcome.error.isEmpty()) setLastError(outcome.error);
    setLoginItemStatus(outcome.status);
}

std::string AlertCenter::key(const Finding &finding)
{
    // Times come from 32-bit record seconds, so this never clamps in practice; it only keeps a
    // nonsense time from being undefined behaviour.
    const double milliseconds = std::trunc(finding.time * 1000.0);
    int64_t whole = 0;
    if (milliseconds >= 9223372036854775807.0) whole = INT64_MAX;
    else if (milliseconds <= -9223372036854775808.0) whole = INT64_MIN;
    else if (!std::isnan(milliseconds)) whole = int64_t(milliseconds);
    return finding.rule + "|" + std::to_string(whole) + "|" + finding.summary;
}

void AlertCenter::requestAuthorization()
{
    QPointer<AlertCenter> self(this);
    // QPointer guards the callback, which may arrive after this object is gone.
    m_notifications->requestAuthorization([self] {
        if (self) self->refreshNotificationStatus();
    });
}

void AlertCenter::refreshNotificationStatus(std::function<void()> done)
{
    QPointer<AlertCenter> self(this);
    // done runs only after the status is set, and not at all once this object is gone.
    m_notifications->readAuthorization([self, done = std::move(done)](NotificationAuthorization status) {
        if (!self) return;
        self->setNotificationStatus(status);
        if (done) done();
    });
}

void AlertCenter::handle(const std::vector<Finding> &findings, const std::vector<AuditRecord> &records)
{
    // Built only once a finding is new: most passes repeat what was already alerted.
    std::unordered_map<int64_t, const AuditRecord *> index;
    bool indexed = false;
    std::vector<MonitorAlert> added;

    for (const Finding &finding : findings) {
        // A finding below the minimum is skipped without marking its key, so it can still alert in
        // a later pass after the minimum is lowered.
        if (rawValue(finding.severity) < rawValue(m_minimumSeverity)) continue;
        std::string findingKey = key(finding);
        // The insert fails for a key already seen this session or loaded from history, which also
        // drops repeats within the same batch.
        if (!m_seenKeys.insert(findingKey).second) continue;

        if (!indexed) {
            index.reserve(records.size());
            // emplace keeps the first record of a repeated ID.
            for (const AuditRecord &record : records) index.emplace(record.id, &record);
            indexed = true;
        }

        MonitorAlert alert;
        alert.id = Uuid::random();
        alert.kind = MonitorAlert::Kind::finding;
        alert.key = std::move(findingKey);
        alert.eventTime = finding.time;
        // raisedAt is the time of handling; eventTime is the finding's own time.
        alert.raisedAt = now();
        alert.severityRaw = rawValue(finding.severity);
        alert.rule = finding.rule;
        alert.category = finding.category;
        if (!finding.technique.empty()) alert.technique = std::string(finding.technique);
        alert.summary = finding.summary;
        alert.explanation = finding.explanation;
        alert.user = finding.user;
        const auto &ids = finding.recordIDs;
        // Takes at most the last five IDs: with 8 IDs, i runs from 3 to 7. An ID whose record is
        // not among this pass's records gives no evidence, so an alert may hold fewer than five.
        for (size_t i = ids.size() > evidenceRecords ? ids.size() - evidenceRecords : 0; i < ids.size(); ++i) {
            const auto found = index.find(ids[i]);
            if (found != index.end())
                alert.evidence.push_back(
                    RecordFormatter::text(*found->second, UserResolver::shared(), evidenceTextLimit));
        }
        added.push_back(std::move(alert));
    }

    // Nothing is saved or posted when every finding was filtered out.
    if (added.empty()) return;
    add(added);
    notify(added, false);
}

void AlertCenter::raiseMonitorAlert(const QString &message)
{
    const double raisedAt = now();
    MonitorAlert alert = monitorAlert(raisedAt);
    // Keyed by the raise time, so each stop is a separate alert; the key is not added to the seen
    // keys, which only findings check.
    alert.key = "monitor|" + secondsText(raisedAt);
    alert.rule = stoppedRule;
    alert.summary = message.toStdString();
    alert.explanation = stoppedExplanation;
    alert.user = "—";
    add({alert});
    notify({alert}, false);
}

void AlertCenter::sendTestAlert()
{
    MonitorAlert alert = monitorAlert(now());
    alert.key = "test|" + Uuid::random().text();
    alert.rule = testRule;
    alert.summary = testSummary;
    alert.explanation = testExplanation;
    alert.user = loginName();
    add({alert});
    // The only caller that passes force as true.
    notify({alert}, true);
}

void AlertCenter::acknowledge(const Uuid &id)
{
    const auto found = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const MonitorAlert &a) { return a.id == id; });
    if (found == m_alerts.end()) return;
    // An unknown ID changes nothing. An alert that was already acknowledged is still saved, and
    // the badge is still updated.
    if (!found->acknowledged) {
        found->acknowledged = true;
        emit alertsChanged();
    }
    save();
    updateBadge();
}

void AlertCenter::acknowledgeAll()
{
    bool changed = false;
    // |= keeps assign running for every alert, where || would stop at the first change.
    for (MonitorAlert &alert : m_alerts) changed |= assign(alert.acknowledged, true);
    if (changed) emit alertsChanged();
    save();
    updateBadge();
    // Delivered notifications are removed only here and in clearAll, never for one acknowledgement
    // or a deletion.
    m_notifications->removeAllDeliveredNotifications();
}

void AlertCenter::deleteAlerts(const std::set<Uuid> &ids)
{
    // The history is saved even when no ID matched.
    const auto removed = std::erase_if(m_alerts, [&](const MonitorAlert &a) { return ids.count(a.id) > 0; });
    if (removed > 0) emit alertsChanged();
    save();
    updateBadge();
}

void AlertCenter::clearAll()
{
    setAlerts({});
    save();
    updateBadge();
    m_notifications->removeAllDeliveredNotifications();
}

void AlertCenter::load()
{
    AlertHistory::LoadResult loaded = m_history.load();
    // The file was set aside rather than dropped; say where.
    if (!loaded.problem.isEmpty()) setLastError(loaded.problem);
    // An unread history stops here: no keys are seeded, and the list and badge stay as they were.
    if (loaded.state == AlertHistory::LoadState::unread) return;
    for (const MonitorAlert &alert : loaded.alerts) m_seenKeys.insert(alert.key);
    setAlerts(std::move(loaded.alerts));
    updateBadge();
}

void AlertCenter::save()
{
    // Writes the whole list each time; a failure becomes lastError with a prefix, not an
    // exception.
    const QString error = m_history.save(m_alerts);
    if (!error.isEmpty()) setLastError("Couldn't save alert history: " + error);
}

void AlertCenter::add(const std::vector<MonitorAlert> &added)
{
    AlertHistory::insertNewest(m_alerts, added);
    // Emitted without a comparison; every caller passes at least one alert.
    emit alertsChanged();
    save();
    updateBadge();
}

void AlertCenter::notify(const std::vector<MonitorAlert> &alerts, bool force)
{
    // The three settings are passed as they stand now, so muting or disabling notifications
    // applies from the next post.
    AlertNotifications::post(*m_notifications, alerts, force, {m_notificationsEnabled, m_muted, m_playSound});
}

void AlertCenter::updateBadge()
{
    // Without a badge nothing is labelled; the label comes from the count of unacknowledged
    // alerts.
    if (m_badge) m_badge->setLabel(AlertHistory::badgeLabel(unacknowledgedCount()));
}

void AlertCenter::activated(const QString &alertID)
{
    Uuid id;
    // A notification ID that is no UUID leaves the selection as it was, but notificationActivated
    // is emitted either way.
    if (Uuid::parse(alertID.toStdString(), &id)) setSelectedAlertID(id);
    emit notificationActivated();
}
