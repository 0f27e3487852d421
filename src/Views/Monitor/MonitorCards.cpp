/*
 * Builds the two settings cards of the monitor screen, one for alerting (threshold, notifications,
 * sound, permission, test alert) and one for background behaviour (menu-bar icon, running on after
 * the window closes, capture at launch, login item, main window at launch), plus the link-styled
 * button other views reuse. Each control writes its change straight into the AlertCenter. Each
 * card listens to the centre's change signals, and its update method then reads every value back
 * and sets the controls with their signals blocked, so a refresh never writes into the centre
 * again. Each constructor calls update once so the card starts from the stored values.
 */
#include "Views/Monitor/MonitorCards.h"

#include "Services/AlertCenter.h"
#include "Views/Kit/LinkLabel.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/WrappingCheckBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The blocker holds the button's signals until it goes out of scope, so a programmatic check does
// not emit toggled and loop back into the centre's setter.
void setCheckedQuietly(QAbstractButton *button, bool checked)
{
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// The cards share their row and scroll only vertically: long labels wrap.
QCheckBox *toggle(const QString &text, QWidget *parent, QVBoxLayout *column, std::function<void(bool)> changed)
{
    // The parent is the connection's context, so the handler is dropped when the card is
    // destroyed.
    auto *box = new WrappingCheckBox(text, parent);
    QObject::connect(box, &QCheckBox::toggled, parent, std::move(changed));
    column->addWidget(box);
    return box;
}

} // namespace

// A flat, borderless button with a pointing-hand cursor and the link colour.
QPushButton *makeLinkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    pressOnReturn(button);
    // The sheet is given as a function, so the link colour is read each time the sheet is built
    // rather than once.
    Style::setStyleSheet(button, [] {
        return QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
            .arg(Style::link().name());
    });
    return button;
}

AlertingCard::AlertingCard(AlertCenter *alerts, std::function<void()> openNotificationSettings, QWidget *parent)
    : Card(QStringLiteral("Alerting"), Symbol::bellBadge, parent)
    , m_alerts(alerts)
    , m_openNotificationSettings(std::move(openNotificationSettings))
{
    setObjectName(QStringLiteral("alertingCard"));
    QVBoxLayout *column = contentLayout();

    auto *picker = new QHBoxLayout;
    picker->setSpacing(12);
    auto *pickerLabel = new QLabel(QStringLiteral("Alert on"), this);
    picker->addWidget(pickerLabel);
    // The group keeps the two choices exclusive; update turns that off for a moment to clear both.
    m_severityGroup = new QButtonGroup(this);
    m_high = new QRadioButton(QStringLiteral("High and Critical"), this);
    m_critical = new QRadioButton(QStringLiteral("Critical only"), this);
    m_severityGroup->addButton(m_high);
    m_severityGroup->addButton(m_critical);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(4);
    choices->addWidget(m_high);
    choices->addWidget(m_critical);
    picker->addLayout(choices);
    picker->addStretch(1);
    column->addLayout(picker);
    // clicked rather than toggled, so only a user's choice writes the minimum; setChecked from
    // update never emits clicked.
    connect(m_high, &QRadioButton::clicked, this, [this] { m_alerts->setMinimumSeverity(Severity::high); });
    connect(m_critical, &QRadioButton::clicked, this, [this] { m_alerts->setMinimumSeverity(Severity::critical); });

    // The toggled handler runs on the user's change; update sets this box with its signals
    // blocked.
    m_notifications = toggle(QStringLiteral("Show macOS notifications"), this, column,
                             [this](bool on) { m_alerts->setNotificationsEnabled(on); });
    m_sound = toggle(QStringLiteral("Play sound"), this, column, [this](bool on) { m_alerts->setPlaySound(on); });

    auto *permission = new QHBoxLayout;
    permission->setSpacing(6);
    m_permissionIcon = new QLabel(this);
    permission->addWidget(m_permissionIcon);
    m_permissionText = new QLabel(this);
    m_permissionText->setObjectName(QStringLiteral("permissionText"));
    m_permissionText->setWordWrap(true);
    permission->addWidget(m_permissionText, 1);
    m_permissionButton = makeLinkButton(QString(), this);
    m_permissionButton->setFont(Style::callout());
    m_permissionButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One button serves two states: while notifications are denied it opens the system settings
    // through the hook, which may be empty and then does nothing; in any other shown state it asks
    // for authorisation. update hides it while notifications are allowed.
    connect(m_permissionButton, &QPushButton::clicked, this, [this] {
        if (m_alerts->notificationStatus() == NotificationAuthorization::denied) {
            if (m_openNotificationSettings) m_openNotificationSettings();
        } else {
            m_alerts->requestAuthorization();
        }
    });
    permission->addWidget(m_permissionButton);
    column->addLayout(permission);

    m_test = new QPushButton(QStringLiteral("Send Test Alert"), this);
    connect(m_test, &QPushButton::clicked, m_alerts, &AlertCenter::sendTestAlert);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test);
    testRow->addStretch(1);
    column->addLayout(testRow);

    // Each of these settings refreshes the whole card.
    for (auto signal : {&AlertCenter::minimumSeverityChanged, &AlertCenter::notificationsEnabledChanged,
                        &AlertCenter::playSoundChanged, &AlertCenter::notificationStatusChanged})
        connect(m_alerts, signal, this, &AlertingCard::update);
    update();
}

void AlertingCard::update()
{
    const Severity minimum = m_alerts->minimumSeverity();
    // Neither choice is on for a minimum stored as info, low or medium.
    m_severityGroup->setExclusive(false);
    setCheckedQuietly(m_high, minimum == Severity::high);
    setCheckedQuietly(m_critical, minimum == Severity::critical);
    m_severityGroup->setExclusive(true);
    setCheckedQuietly(m_notifications, m_alerts->notificationsEnabled());
    setCheckedQuietly(m_sound, m_alerts->playSound());
    // Sound only matters with notifications on, so the box is disabled, not cleared, while they
    // are off.
    m_sound->setEnabled(m_alerts->notificationsEnabled());

    // The status icon matches the height of a callout line of text.
    const int iconSize = QFontMetrics(Style::callout()).height();
    switch (m_alerts->notificationStatus()) {
    // Authorised, provisional and ephemeral all count as allowed and hide the button.
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
        setSymbol(m_permissionIcon, Symbol::checkmarkCircleFill, iconSize, Style::Tone::fixed(Style::green()));
        m_permissionText->setText(QStringLiteral("Notifications allowed"));
        Style::setTextStyle(m_permissionText, Style::callout(), Style::Tone::fixed(Style::green()));
        m_permissionButton->hide();
        break;
    case NotificationAuthorization::denied:
        setSymbol(m_permissionIcon, Symbol::exclamationMarkTriangleFill, iconSize, Style::Tone::fixed(Style::orange()));
        m_permissionText->setText(QStringLiteral("Notifications are turned off for Quillmarsh"));
        Style::setTextStyle(m_permissionText, Style::callout(), Style::Tone::fixed(Style::orange()));
        m_permissionButton->setText(QStringLiteral("Open Settings"));
        m_permissionButton->show();
        break;
    // Any other status, such as one not yet asked for, offers "Allow…", which requests
    // authorisation.
    default:
        setSymbol(m_permissionIcon, Symbol::questionMarkCircle, iconSize, Style::Role::secondaryText);
        m_permissionText->setText(QStringLiteral("Permission not requested yet"));
        Style::setTextStyle(m_permissionText, Style::callout(), Style::Role::secondaryText);
        m_permissionButton->setText(QStringLiteral("Allow…"));
        m_permissionButton->show();
        break;
    }
}

// The background card's controls each write one launch or background setting into the centre; the
// login item also drives an approval hint.
BackgroundCard::BackgroundCard(AlertCenter *alerts, std::function<void()> openLoginItems, QWidget *parent)
    : Card(QStringLiteral("Background"), Symbol::menuBarRectangle, parent)
    , m_alerts(alerts)
    , m_openLoginItems(std::move(openLoginItems))
{
    setObjectName(QStringLiteral("backgroundCard"));
    QVBoxLayout *column = contentLayout();
    m_menuBar = toggle(QStringLiteral("Show in menu bar"), this, column,
                       [this](bool on) { m_alerts->setShowMenuBarIcon(on); });
    m_background = toggle(QStringLiteral("Keep monitoring after the window is closed"), this, column,
                          [this](bool on) { m_alerts->setKeepRunningInBackground(on); });
    m_autostart = toggle(QStringLiteral("Start monitoring when Quillmarsh opens"), this, column,
                         [this](bool on) { m_alerts->setStartCaptureAtLaunch(on); });
    m_login = toggle(QStringLiteral("Open Quillmarsh at login"), this, column, [this](bool on) {
        m_alerts->setLaunchAtLogin(on);
        update(); // the toggle ends where the system's status puts it
    });

    // A hint row with its own "Open Settings" link, shown by update only while the login item
    // needs approval.
    m_approval = new QWidget(this);
    m_approval->setObjectName(QStringLiteral("loginApprovalHint"));
    auto *hint = new QHBoxLayout(m_approval);
    hint->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(m_approval);
    setSymbol(icon, Symbol::exclamationMarkTriangleFill, QFontMetrics(Style::callout()).height(),
              Style::Tone::fixed(Style::orange()));
    hint->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("Approve Quillmarsh in Login Items"), m_approval);
    Style::setTextStyle(text, Style::callout(), Style::Tone::fixed(Style::orange()));
    text->setWordWrap(true);
    hint->addWidget(text, 1);
    m_approvalButton = makeLinkButton(QStringLiteral("Open Settings"), m_approval);
    m_approvalButton->setFont(Style::callout());
    // The hook may be empty, and then the link does nothing.
    connect(m_approvalButton, &QPushButton::clicked, this, [this] {
        if (m_openLoginItems) m_openLoginItems();
    });
    hint->addWidget(m_approvalButton);
    column->addWidget(m_approval);

    m_openWindow = toggle(QStringLiteral("Show the main window at launch"), this, column,
                          [this](bool on) { m_alerts->setOpenWindowAtLaunch(on); });
    auto *footnote = new QLabel(
        QStringLiteral("With all of these on, Quillmarsh starts at login, asks once for your password, and watches "
                       "quietly from the menu bar."),
        this);
    footnote->setWordWrap(true);
    Style::setTextStyle(footnote, Style::caption(), Style::Role::secondaryText);
    column->addWidget(footnote);

    // Each of these changes refreshes the whole card, the login item's status included.
    for (auto signal : {&AlertCenter::showMenuBarIconChanged, &AlertCenter::keepRunningInBackgroundChanged,
                        &AlertCenter::startCaptureAtLaunchChanged, &AlertCenter::loginItemStatusChanged,
                        &AlertCenter::openWindowAtLaunchChanged})
        connect(m_alerts, signal, this, &BackgroundCard::update);
    update();
}

void BackgroundCard::update()
{
    const bool menuBar = m_alerts->showMenuBarIcon();
    const bool background = m_alerts->keepRunningInBackground();
    setCheckedQuietly(m_menuBar, menuBar);
    setCheckedQuietly(m_background, background);
    // Running on in the background needs the menu-bar icon, so the box is disabled, keeping its
    // checked state, while the icon is off.
    m_background->setEnabled(menuBar);
    setCheckedQuietly(m_autostart, m_alerts->startCaptureAtLaunch());
    const LoginItemStatus login = m_alerts->loginItemStatus();
    // A login item awaiting approval counts as on, with the hint below telling what is left to do.
    setCheckedQuietly(m_login, login == LoginItemStatus::enabled || login == LoginItemStatus::requiresApproval);
    m_approval->setVisible(login == LoginItemStatus::requiresApproval);
    setCheckedQuietly(m_openWindow, m_alerts->openWindowAtLaunch());
    // The main window at launch can only be chosen when both the menu-bar icon and background
    // running are on.
    m_openWindow->setEnabled(menuBar && background);
}
