/*
 * The monitor screen: a vertical splitter with the settings (a status card over the alerting and
 * background cards) above the alert history table, and an always-shown detail pane for a single
 * selected alert. The selection lives in m_selection as a set of alert ids, not as table rows; the
 * SelectionGuard maps those ids onto rows and back, so they survive their rows leaving the table.
 * The AlertCenter's signals drive updateHistory and updateDetail, a selection request from the
 * centre is taken both on its signal and whenever the screen appears, and errors from the centre
 * or from an export go to two window-modal message boxes. Hooks let the export path and the system
 * settings openers be replaced; defaultHooks supplies the ones used normally.
 */
#include "Views/Monitor/MonitorView.h"

#include "Platform/SystemSettings.h"
#include "Services/AlertCenter.h"
#include "Services/AlertHistory.h"
#include "Services/LiveMonitor.h"
#include "Store/NativePath.h"
#include "Views/Records/CaptureControl.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/Clipboard.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/Shapes.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Monitor/AlertDetail.h"
#include "Views/Monitor/AlertTableModel.h"
#include "Views/Monitor/MonitorCards.h"
#include "Views/Monitor/MonitorStatusLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int settingsMinimumHeight = 300;
constexpr int settingsIdealHeight = 430;
constexpr int historyMinimumHeight = 200;
constexpr MasterDetail::Widths detailWidths{300, 380, 560};
constexpr int statusSymbolSize = 38;

constexpr int tableMinimumWidth = 500;

const QString noAlertsDescription = QStringLiteral(
    "High and Critical findings from background monitoring will be listed here.");

// The cell of a monitor alert's severity: its symbol and "Monitor" in the caption font.
int monitorCellWidth(const QTableView *table)
{
    // Builds the option the style would use for a cell showing a monitor alert's severity, so the
    // width follows the current style's padding and icon spacing.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.widget = table;
    option.font = Style::caption();
    option.fontMetrics = QFontMetrics(option.font);
    option.text = QStringLiteral("Monitor");
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const int icon = table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table);
    // Falls back to the style's small icon size when the table has no valid icon size of its own.
    option.decorationSize = table->iconSize().isValid() ? table->iconSize() : QSize(icon, icon);
    option.icon = symbolIcon(Symbol::boltHorizontalCircle, Style::Role::secondaryText);
    return table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table).width();
}

using CaptureControl::isRunning;

// The unacknowledged dot at its own 7 points, centred: as an item icon it is scaled to the
// view's icon size and cut by the narrow column.
class DotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cell's background, selection and focus are drawn from a copy of the option with the
        // icon removed, and the dot is painted on top afterwards.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.icon = QIcon();
        background.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        // No decoration from the model means no dot for this row.
        if (!index.data(Qt::DecorationRole).isValid()) return;
        constexpr qreal diameter = 7;
        // The dot is centred in the whole cell rectangle, so it does not depend on the column's
        // width.
        const QPointF centre = QRectF(option.rect).center();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::accent());
        painter->drawEllipse(centre, diameter / 2, diameter / 2);
        painter->restore();
    }
};

} // namespace

// A std::set iterates in sorted order, so the classes are listed alphabetically; the rate is
// rounded to one decimal in the current locale, for example 2.36 giving "2.4".
QString monitorRunningLine(const std::set<std::string> &classes, double ratePerSecond, size_t findings)
{
    QStringList names;
    for (const std::string &name : classes) names << QString::fromStdString(name);
    return QStringLiteral("Classes: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" · ")
           + QLocale().toString(ratePerSecond, 'f', 1) + QStringLiteral(" records/s · ")
           + Format::count(int64_t(findings)) + QStringLiteral(" findings in the rolling buffer");
}

QString monitorFootnote(int64_t bufferLimit)
{
    return QStringLiteral("Monitoring reads /dev/auditpipe through a short-lived root helper, so each start asks for an "
                          "administrator password. The same capture feeds the Live Monitor view. Detections run once a "
                          "second over the most recent ")
           + Format::count(bufferLimit) + QStringLiteral(" records.");
}

MonitorView::Hooks MonitorView::defaultHooks()
{
    Hooks hooks;
    // Proposes a file in the current directory; cancelling the dialog yields an empty URL.
    hooks.chooseExportPath = [](QWidget *parent) {
        return QFileDialog::getSaveFileUrl(parent, QString(),
                                           QUrl::fromLocalFile(QDir::current().filePath("quillmarsh-alerts.json")),
                                           QStringLiteral("JSON (*.json)"));
    };
    hooks.openNotificationSettings = [] { SystemSettings::openNotificationSettings(); };
    hooks.openLoginItems = [] {
        const QString folder = SystemSettings::loginItemsFolder();
        QDir().mkpath(folder); // the file manager cannot open a folder that is not there yet
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return hooks;
}

// Delegates to the full constructor with the default hooks.
MonitorView::MonitorView(const ViewContext &context, QWidget *parent) : MonitorView(context, defaultHooks(), parent) {}

MonitorView::MonitorView(const ViewContext &context, Hooks hooks, QWidget *parent)
    : ScreenWidget(context, parent)
    , m_alerts(context.alertCenter)
    , m_live(context.liveMonitor)
    , m_hooks(std::move(hooks))
{
    Q_ASSERT(m_alerts && m_live);
    auto *frame = MasterDetail::filling(this);
    m_frame = frame;

    auto *regions = new QSplitter(Qt::Vertical, frame->columnWidget());
    // Neither region can be collapsed to nothing by dragging.
    regions->setChildrenCollapsible(false);
    regions->addWidget(makeSettings());
    regions->addWidget(makeHistory());
    regions->setStretchFactor(0, 0);
    regions->setStretchFactor(1, 1);
    // Starting sizes, which rememberSplitter can replace with stored ones.
    regions->setSizes({settingsIdealHeight, 400});
    m_regions = regions;
    // Automatic fitting of the settings stays on only when rememberSplitter returns false; any
    // drag of the handle turns it off for the rest of this view's life.
    m_fitSettings = !rememberSplitter(regions, context.layout, QStringLiteral("monitorRegions"));
    connect(regions, &QSplitter::splitterMoved, this, [this] { m_fitSettings = false; });
    // Both filters feed eventFilter, which refits on a resize of the splitter or a layout request
    // from the settings' content.
    regions->installEventFilter(this);
    m_settings->widget()->installEventFilter(this);
    frame->column()->addWidget(regions);

    frame->setPane("alertDetailColumn",
                   new ContentUnavailable(QStringLiteral("No alert selected"), Symbol::bellBadge,
                                          QStringLiteral("Alerts raised by background monitoring appear here, "
                                                         "including the evidence captured at the time.")),
                   MasterDetail::PaneMode::alwaysShown, detailWidths);
    // m_table exists by now, built by makeHistory above.
    frame->giveWayTo(m_table);
    frame->remember(context.layout, QStringLiteral("monitor"));

    // Closing the box clears the centre's error, and the resulting empty error makes showLastError
    // return without reopening it.
    m_errorAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmarsh"), QString(), QMessageBox::Ok, this);
    m_errorAlert->setWindowModality(Qt::WindowModal);
    connect(m_errorAlert, &QMessageBox::finished, this, [this] { m_alerts->setLastError({}); });
    // A separate box, so an export failure never touches the centre's last error.
    m_exportError = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmarsh"), QString(), QMessageBox::Ok,
                                    this);
    m_exportError->setWindowModality(Qt::WindowModal);

    // The history is refreshed before the detail, and the detail looks its alert up in the whole
    // history.
    connect(m_alerts, &AlertCenter::alertsChanged, this, [this] {
        updateHistory();
        updateDetail();
    });
    connect(m_alerts, &AlertCenter::selectedAlertIDChanged, this, &MonitorView::takeSelectionRequest);
    connect(m_alerts, &AlertCenter::lastErrorChanged, this, &MonitorView::showLastError);
    for (auto signal :
         {&LiveMonitor::stateChanged, &LiveMonitor::selectedClassesChanged, &LiveMonitor::ratePerSecondChanged,
          &LiveMonitor::findingsChanged, &LiveMonitor::bufferLimitChanged})
        connect(m_live, signal, this, &MonitorView::updateStatusCard);

    // Fills every part once from the current state, and shows an error already pending.
    updateStatusCard();
    updateHistory();
    updateDetail();
    showLastError();
}

// Each time the screen is shown, also when the window comes back from the tray: take a pending
// request, then refresh the login item and the notification permission.
void MonitorView::appeared()
{
    takeSelectionRequest();
    m_alerts->refreshLoginItemStatus();
    m_alerts->refreshNotificationStatus();
}

QWidget *MonitorView::makeSettings()
{
    auto *scroll = new QScrollArea(this);
    m_settings = scroll;
    scroll->setObjectName(QStringLiteral("monitorSettings"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The settings region never shrinks below this, even when fitSettings would give it less.
    scroll->setMinimumHeight(settingsMinimumHeight);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes to the settings, and the area scrolls to the one with the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Vertical only: the cards wrap their texts to the width they get.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The status card spans the width above the two cards side by side.
    column->addWidget(makeStatusCard(content));
    auto *cards = new QHBoxLayout;
    cards->setSpacing(16);
    m_alertingCard = new AlertingCard(m_alerts, m_hooks.openNotificationSettings, content);
    m_backgroundCard = new BackgroundCard(m_alerts, m_hooks.openLoginItems, content);
    // Aligned to the top, so the shorter card keeps its own height instead of stretching to match
    // the taller.
    cards->addWidget(m_alertingCard, 1, Qt::AlignTop);
    cards->addWidget(m_backgroundCard, 1, Qt::AlignTop);
    column->addLayout(cards);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// The settings take their content's height where the window has room for it beside the history's
// least, so they show whole without a scroll bar; a height the user dragged to stands instead.
void MonitorView::fitSettings()
{
    QWidget *content = m_settings->widget();
    const int width = m_settings->width();
    // With a height-for-width layout the wrapped texts decide the height at the current width;
    // otherwise the size hint is used.
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // The handle's own height is not room either region can use.
    const int room = m_regions->height() - m_regions->handleWidth();
    if (room <= 0 || wanted <= 0) return;
    // With 894 pixels of room and a wanted 500 the settings get min(500, 694) = 500 and the
    // history 394; with a wanted 800 they get 694; with room 450 the 250 left is raised to the 300
    // minimum.
    const int settings = std::max(settingsMinimumHeight, std::min(wanted, room - historyMinimumHeight));
    // Sizes are set only when they differ, so the resize this causes does not set them again and
    // again.
    if (m_regions->sizes().value(0) != settings) m_regions->setSizes({settings, std::max(0, room - settings)});
}

bool MonitorView::eventFilter(QObject *watched, QEvent *event)
{
    // The window's size and the settings' texts both change the height they need.
    if (m_fitSettings
        && ((watched == m_regions && event->type() == QEvent::Resize)
            || (watched == m_settings->widget() && event->type() == QEvent::LayoutRequest)))
        fitSettings();
    // The event is always passed on, fitted or not.
    return ScreenWidget::eventFilter(watched, event);
}

QWidget *MonitorView::makeStatusCard(QWidget *parent)
{
    auto *card = new Card(QString(), QString(), parent);
    card->setObjectName(QStringLiteral("statusCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    m_statusSymbol = new QLabel(card);
    row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_headline = new QLabel(card);
    m_headline->setWordWrap(true);
    Style::setTextStyle(m_headline, Style::semibold(Style::title2()));
    texts->addWidget(m_headline);
    m_statusLine = new MonitorStatusLine(m_live, card);
    texts->addWidget(m_statusLine);
    m_runningLine = new QLabel(card);
    m_runningLine->setObjectName(QStringLiteral("runningLine"));
    m_runningLine->setWordWrap(true);
    Style::setTextStyle(m_runningLine, Style::caption(), Style::Role::tertiaryText);
    texts->addWidget(m_runningLine);
    row->addLayout(texts, 1);
    m_captureButton = new QPushButton(card);
    m_captureButton->setObjectName(QStringLiteral("captureButton"));
    m_captureButton->setMinimumHeight(32);
    // The button only toggles capture; updateStatusCard shows its state.
    connect(m_captureButton, &QPushButton::clicked, this, [this] { CaptureControl::toggle(*m_live); });
    row->addWidget(m_captureButton, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    m_footnote = new QLabel(card);
    m_footnote->setWordWrap(true);
    Style::setTextStyle(m_footnote, Style::callout(), Style::Role::secondaryText);
    card->contentLayout()->addWidget(m_footnote);
    return card;
}

QWidget *MonitorView::makeHistory()
{
    auto *history = new QWidget(this);
    history->setMinimumHeight(historyMinimumHeight);
    auto *column = new QVBoxLayout(history);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(history);
    bar->setObjectName(QStringLiteral("historyHeader"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    auto *title = new QLabel(QStringLiteral("Alert history"), bar);
    Style::setTextStyle(title, Style::headline());
    row->addWidget(title);
    m_counts = new QLabel(bar);
    m_counts->setObjectName(QStringLiteral("historyCounts"));
    Style::setTextStyle(m_counts, Style::callout(), Style::Role::secondaryText);
    row->addWidget(m_counts);
    row->addStretch(1);
    m_newOnlyBox = new QCheckBox(QStringLiteral("New only"), bar);
    // toggled reaches setNewOnly, which keeps m_newOnly and refreshes the table.
    connect(m_newOnlyBox, &QCheckBox::toggled, this, &MonitorView::setNewOnly);
    row->addWidget(m_newOnlyBox);
    m_acknowledgeAll = new QPushButton(QStringLiteral("Acknowledge All"), bar);
    // Connected straight to the centre; updateHistory enables it only while an alert is
    // unacknowledged.
    connect(m_acknowledgeAll, &QPushButton::clicked, m_alerts, &AlertCenter::acknowledgeAll);
    row->addWidget(m_acknowledgeAll);
    m_menuButton = new QToolButton(bar);
    m_menuButton->setObjectName(QStringLiteral("historyMenu"));
    m_menuButton->setAccessibleName(QStringLiteral("More"));
    m_menuButton->setToolTip(QStringLiteral("Export, delete or clear the alert history"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    Style::setStyleSheet(m_menuButton, QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    setSymbol(m_menuButton, Symbol::ellipsisCircle);
    auto *menu = new QMenu(m_menuButton);
    m_exportAction = menu->addAction(QStringLiteral("Export as JSON…"), this, &MonitorView::exportJSON);
    menu->addSeparator();
    // Deletes every selected id, including ones "New only" hides, then clears the selection and
    // pushes the empty selection onto the table.
    m_deleteSelected = menu->addAction(QStringLiteral("Delete Selected"), this, [this] {
        m_alerts->deleteAlerts(m_selection);
        setSelection({});
        m_guard->apply();
    });
    // Clears the whole history and the selection the same way.
    m_clearHistory = menu->addAction(QStringLiteral("Clear History"), this, [this] {
        m_alerts->clearAll();
        setSelection({});
        m_guard->apply();
    });
    m_menuButton->setMenu(menu);
    row->addWidget(m_menuButton);
    column->addWidget(bar);
    column->addWidget(horizontalDivider(history));

    m_table = new QTableView(history);
    m_table->setObjectName(QStringLiteral("alertTable"));
    m_table->setAccessibleName(QStringLiteral("Alert history"));
    m_model = new AlertTableModel(m_table);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setTabKeyNavigation(false);
    m_table->setWordWrap(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of one callout line plus 10 pixels.
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(Style::callout()).height() + 10);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    // Header clicks do nothing, so the table keeps the history's order.
    header->setSectionsClickable(false);
    // Severity holds the monitor's own label as well as the widest badge.
    std::vector<ColumnWidth> widths = m_model->columnWidths(m_table->font());
    widths[AlertTableModel::severityColumn] = widenedTo(widths[AlertTableModel::severityColumn],
                                                        monitorCellWidth(m_table));
    setUpColumns(m_table, m_model, widths);
    m_table->setItemDelegateForColumn(AlertTableModel::dotColumn, new DotDelegate(m_table));
    m_table->setMinimumWidth(tableMinimumWidth);
    // The selected ids stay when their rows leave the table ("New only", a deletion elsewhere).
    m_guard = new SelectionGuard(m_table,
                                 {[this] {
                                      // Maps the selected ids to table rows, skipping ids the
                                      // model has no row for, where rowOf returns a negative
                                      // value.
                                      QModelIndexList rows;
                                      for (const Uuid &id : m_selection)
                                          if (const int row = m_model->rowOf(id); row >= 0)
                                              rows << m_model->index(row, 0);
                                      return rows;
                                  },
                                  [this](const QModelIndexList &rows) {
                                      // Maps the table's selected rows back to ids and makes them
                                      // the screen's selection.
                                      std::set<Uuid> ids;
                                      for (const QModelIndex &index : rows) ids.insert(m_model->idAt(index.row()));
                                      setSelection(std::move(ids));
                                  }},
                                 false);
    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        // A click over empty space passes no id, and alertMenuIDs then yields no ids.
        return rowMenu(index.isValid() ? std::optional<Uuid>(m_model->idAt(index.row())) : std::nullopt);
    });
    column->addWidget(m_table, 1);
    m_tableEmpty = new ContentUnavailable(QStringLiteral("No alerts yet"), Symbol::checkmarkShield, noAlertsDescription);
    // The overlay sits on the table's viewport; updateHistory shows it only when the table has no
    // rows.
    m_tableEmpty->attachTo(m_table->viewport());
    return history;
}

QMenu *MonitorView::rowMenu(const std::optional<Uuid> &clicked)
{
    // The ids are worked out once as the menu is built and captured by value in every action.
    const std::set<Uuid> ids = alertMenuIDs(clicked, m_selection);
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Acknowledge"), this, [this, ids] {
        for (const Uuid &id : ids) m_alerts->acknowledge(id);
    });
    menu->addAction(QStringLiteral("Copy Summary"), this,
                    [this, ids] { copyToClipboard(alertSummaryText(m_alerts->alerts(), ids)); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), this, [this, ids] {
        m_alerts->deleteAlerts(ids);
        // Only the deleted ids leave the selection; any other selected ids stay selected.
        std::set<Uuid> kept = m_selection;
        for (const Uuid &id : ids) kept.erase(id);
        setSelection(std::move(kept));
        m_guard->apply();
    });
    return menu;
}

void MonitorView::updateStatusCard()
{
    const LiveMonitor::State &state = m_live->state();
    // Only the running state counts; starting and failed both show the "off" look.
    const bool running = isRunning(state);
    setSymbol(m_statusSymbol, running ? Symbol::checkmarkShieldFill : Symbol::shieldSlash, statusSymbolSize,
              running ? Style::Tone::fixed(Style::green()) : Style::Role::secondaryText);
    m_headline->setText(running ? QStringLiteral("Monitoring audit events")
                                : QStringLiteral("Background monitoring is off"));
    m_runningLine->setVisible(running);
    // The running line is only refreshed while it is visible.
    if (running)
        m_runningLine->setText(
            monitorRunningLine(m_live->selectedClasses(), m_live->ratePerSecond(), m_live->findings().size()));
    CaptureControl::showState(m_captureButton, state, QStringLiteral("Stop"), {6, 6, 14});
    // The footnote always shows the current buffer limit, running or not.
    m_footnote->setText(monitorFootnote(m_live->bufferLimit()));
}

void MonitorView::updateHistory()
{
    const std::vector<MonitorAlert> &history = m_alerts->alerts();
    // The rows are replaced inside the guard's quietly call, so the selection changes a reset
    // causes are not taken as new selections.
    m_guard->quietly([&] { m_model->setRows(alertRows(history, m_newOnly)); });
    // A rule as long as "Background monitoring stopped", new and so semibold, is not cut beside
    // room the summary does not need.
    setWantedWidth(m_table, AlertTableModel::ruleColumn, m_model->widestRule(m_table->font()));
    m_counts->setText(alertHistoryCounts(history.size(), m_alerts->unacknowledgedCount()));
    m_acknowledgeAll->setEnabled(m_alerts->unacknowledgedCount() > 0);
    // Export, delete and clear are only reachable with some history.
    m_menuButton->setEnabled(!history.empty());
    m_deleteSelected->setEnabled(!m_selection.empty());
    // An empty history reads "No alerts yet"; a history whose alerts "New only" all hides reads
    // "No new alerts".
    m_tableEmpty->setTitle(history.empty() ? QStringLiteral("No alerts yet") : QStringLiteral("No new alerts"));
    m_tableEmpty->setVisible(m_model->rowCount() == 0);
}

void MonitorView::updateDetail()
{
    const std::optional<MonitorAlert> alert = detailAlert(m_alerts->alerts(), m_selection);
    // No single selected alert, with none or several selected, leaves the pane's placeholder.
    if (!alert) m_frame->setDetail(nullptr);
    else if (!detail() || detail()->alert() != *alert) m_frame->setDetail(new AlertDetail(*alert, m_frame->pane()));
}

AlertDetail *MonitorView::detail() const
{
    // The frame's detail is only ever set to an AlertDetail or to nothing by updateDetail.
    return static_cast<AlertDetail *>(m_frame->detail());
}

void MonitorView::select(const std::set<Uuid> &ids)
{
    // Sets the screen's selection, then pushes it onto the table's rows.
    setSelection(ids);
    m_guard->apply();
}

void MonitorView::setSelection(std::set<Uuid> ids)
{
    // The comparison has to come before the move, which leaves ids empty.
    const bool changed = ids != m_selection;
    m_selection = std::move(ids);
    m_deleteSelected->setEnabled(!m_selection.empty());
    updateDetail();
    // Selecting one alert acknowledges it (again, when it already was).
    if (changed && m_selection.size() == 1) m_alerts->acknowledge(*m_selection.begin());
}

void MonitorView::setNewOnly(bool on)
{
    // Also stops the re-entry from setChecked below: its toggled signal calls here again with the
    // value already stored.
    if (on == m_newOnly) return;
    m_newOnly = on;
    if (m_newOnlyBox->isChecked() != on) m_newOnlyBox->setChecked(on);
    updateHistory();
}

std::any MonitorView::ownPlace() const
{
    // The screen's place is its selected ids and its "New only" setting.
    return OwnPlace{m_selection, m_newOnly};
}

void MonitorView::restoreOwnPlace(const std::any &place)
{
    // A place of another type gives a null pointer and is ignored.
    const auto *own = std::any_cast<OwnPlace>(&place);
    if (!own) return;
    setNewOnly(own->newOnly);
    // An alert asked for as the screen appeared (a notification's) is chosen over the one kept.
    if (m_selection.empty()) select(own->selection);
}

void MonitorView::takeSelectionRequest()
{
    const std::optional<Uuid> requested = m_alerts->selectedAlertID();
    // No pending request leaves the selection as it is.
    if (!requested) return;
    select({*requested});
    // The request is cleared once taken; if clearing emits selectedAlertIDChanged, the call that
    // re-enters here returns at the empty check.
    m_alerts->setSelectedAlertID(std::nullopt);
    // One alert was asked for, as a drill-down asks: the keyboard goes on from it, and the view
    // scrolls to its current row. The dot column has no title for the ring to start at.
    if (const int row = m_model->rowOf(*requested); row >= 0)
        m_table->selectionModel()->setCurrentIndex(m_model->index(row, AlertTableModel::severityColumn),
                                                   QItemSelectionModel::NoUpdate);
}

void MonitorView::exportJSON()
{
    // No hook, or a cancelled dialog giving an empty path, ends the export with nothing written.
    const std::string path = m_hooks.chooseExportPath
                                 ? NativePath::fromUrl(m_hooks.chooseExportPath(this)).toStdString()
                                 : std::string();
    if (path.empty()) return;
    // An empty error string means the export succeeded.
    const QString error = AlertHistory::exportTo(path, m_alerts->alerts());
    if (error.isEmpty()) return;
    m_exportError->setText(error);
    m_exportError->open();
}

void MonitorView::showLastError()
{
    const QString &error = m_alerts->lastError();
    if (error.isEmpty()) return;
    // The text is replaced even while the box is open, and the box is only opened when it is not
    // already showing.
    m_errorAlert->setText(error);
    if (!m_errorAlert->isVisible()) m_errorAlert->open();
}

QWidget *MonitorView::mainView() const
{
    return m_table;
}

std::any MonitorView::rowIdentity(int row) const
{
    // The row's alert id, which rowWithIdentity turns back into a row.
    return m_model->idAt(row);
}

int MonitorView::rowWithIdentity(const std::any &identity) const
{
    const auto *id = std::any_cast<Uuid>(&identity);
    // A value that holds no Uuid, or an id with no row, gives -1.
    return id ? m_model->rowOf(*id) : -1;
}
