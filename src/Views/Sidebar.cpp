/*
 * Builds the window's left column: a list of screens grouped under section headers that cannot be
 * selected, painted by a custom delegate with count badges and a pulsing dot for a running
 * capture, and above a footer that shows the loaded time span. The list's selection and the
 * store's screen follow each other. Choosing a row calls setScreen, and the store's screenChanged
 * moves the selection back with the list's signals blocked. Store, alert-centre and live-monitor
 * signals each refresh only their own part: the badges, the dot or the footer. The delegate reads
 * the pulse phase through a pointer to the sidebar's own member, which a timer advances only while
 * a capture runs.
 */
#include "Views/Sidebar.h"

#include "Views/Kit/Elision.h"
#include "Store/AuditStore.h"
#include "Services/AlertCenter.h"
#include "Services/LiveMonitor.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/ScreenTable.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

namespace {

// The delegate's sizeHint uses these: 28 for a screen row and 26 for a section header.
constexpr int rowHeight = 28;
constexpr int headerHeight = 26;
constexpr int dotSize = 7;
// Each tick adds 0.08 to the phase. |sin| repeats every π, so one full fade takes about π / 0.08 ≈
// 39 ticks, or about 2 s at 50 ms.
constexpr int pulseIntervalMs = 50;
constexpr double spanPanelOpacity = 0.05;
constexpr double spanPanelRadius = 8;

// The footer's format uses an abbreviated date and a shortened time, which is shorter than the
// table's standard time.
QString spanTime(double time)
{
    return Format::dateTime(time, Format::DateStyle::abbreviated, Format::TimeStyle::shortened);
}

// Rows with the selection as a rounded accent pill, the badge or dot at the trailing edge.
class SidebarDelegate : public QStyledItemDelegate {
public:
    // The pointer aims at the sidebar's pulse phase and is read on each paint, so every repaint
    // the timer asks for draws the latest phase.
    SidebarDelegate(const qreal *pulse, QObject *parent) : QStyledItemDelegate(parent), m_pulse(pulse) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Section headers carry -1 in screenRole, and only they get the shorter height.
        const bool header = index.data(Sidebar::screenRole).toInt() < 0;
        return {option.rect.width(), header ? headerHeight : rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The 8 inset on each side keeps the pill off the list's edges. The 1 above and below
        // leaves a gap between neighbouring pills.
        const QRect rect = option.rect.adjusted(8, 1, -8, -1);
        const QPalette &palette = option.palette;
        // A header is drawn as bold text at 85 % size in the secondary colour, aligned to the
        // bottom so it sits close to its rows. It returns before any icon, badge or dot is drawn.
        if (index.data(Sidebar::screenRole).toInt() < 0) {
            QFont font = option.font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            painter->setFont(font);
            painter->setPen(Style::secondaryText());
            painter->drawText(rect.adjusted(6, 0, 0, -3), Qt::AlignLeft | Qt::AlignBottom,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QPainterPath pill;
            pill.addRoundedRect(rect, 6, 6);
            painter->fillPath(pill, palette.color(QPalette::Highlight));
        }
        const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText);
        const QRect iconRect(rect.left() + 8, rect.center().y() - 8, 16, 16);
        // A selected row redraws its symbol from symbolRole in the highlighted text colour, so it
        // reads on the pill. The stored DecorationRole icon is always in the accent colour.
        const QIcon icon = selected ? symbolIcon(index.data(Sidebar::symbolRole).toString(), Style::Tone::fixed(text))
                                    : index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter, iconRect);

        // right moves leftward. The badge takes its width plus 8, then the dot takes 7 plus 8, and
        // whatever is left bounds the title. For example, a rect right of 200 gives 192; a 20-wide
        // badge spans 172–192, leaving 164; the dot spans 157–164, leaving 149.
        int right = rect.right() - 8;
        const QString badge = index.data(Sidebar::badgeRole).toString();
        if (!badge.isEmpty()) {
            QFont font = option.font;
            font.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(font);
            // On the pill the badge takes the row's text colour. Otherwise alert counts are orange
            // ink and the rest use the secondary colour.
            const QColor colour = selected                                       ? text
                                  : index.data(Sidebar::badgeAlertRole).toBool() ? Style::ink(Style::orange())
                                                                                 : Style::secondaryText();
            painter->setPen(colour);
            const int width = QFontMetrics(font).horizontalAdvance(badge);
            painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                              badge);
            right -= width + 8;
        }
        if (index.data(Sidebar::liveDotRole).toBool()) {
            QColor dot = Style::red();
            // The alpha runs from 0.45 to 1.0 with |sin(phase)|, so the dot dims but never
            // disappears.
            dot.setAlphaF(float(0.45 + 0.55 * std::abs(std::sin(*m_pulse))));
            painter->setPen(Qt::NoPen);
            painter->setBrush(dot);
            painter->drawEllipse(QRectF(right - dotSize, rect.center().y() - dotSize / 2.0 + 0.5, dotSize, dotSize));
            right -= dotSize + 8;
        }
        painter->setFont(option.font);
        painter->setPen(text);
        // The title starts 9 past the icon and stops where the badge and dot left off. It is
        // elided on the right to fit, and the tooltip holds the full title.
        const QRect textRect(iconRect.right() + 9, rect.top(), right - iconRect.right() - 9, rect.height());
        const QString title = elidedText(QFontMetricsF(option.font), index.data(Qt::DisplayRole).toString(),
                                         Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, title);
        painter->restore();
    }

private:
    // This is the sidebar's m_pulsePhase; the delegate never writes it.
    const qreal *m_pulse;
};

} // namespace

// Builds the list, then the footer and the layout, and wires the signals. It then runs all four
// updaters once, so the first paint already matches the store.
Sidebar::Sidebar(const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_list(new QListWidget(this))
    , m_footer(new QWidget(this))
    , m_firstLabel(new QLabel(m_footer))
    , m_lastLabel(new QLabel(m_footer))
    , m_pulse(new QTimer(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setAutoFillBackground(true);

    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setAccessibleName(QStringLiteral("Screens"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The delegate receives the address of m_pulsePhase, not a copy of it, so the timer's updates
    // reach the painting.
    m_list->setItemDelegate(new SidebarDelegate(&m_pulsePhase, m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    // A header is added each time an entry's section differs from the previous entry's. Each
    // section's entries must therefore be adjacent, or that section gets a second header.
    std::string_view section;
    for (const ScreenEntry &entry : screenEntries()) {
        if (entry.section != section) {
            section = entry.section;
            auto *header = new QListWidgetItem(QString::fromUtf8(entry.section), m_list);
            // With no flags a header can't be selected. screenRole -1 is how the delegate and
            // rowChosen recognise it.
            header->setFlags(Qt::NoItemFlags);
            header->setData(screenRole, -1);
        }
        auto *item = new QListWidgetItem(QString::fromUtf8(screenTitle(entry.screen)), m_list);
        item->setData(screenRole, int(entry.screen));
        const QString symbol = QString::fromUtf8(entry.symbol);
        // In the accent colour, whatever the palette.
        item->setData(Qt::DecorationRole, symbolIcon(symbol, Style::Role::accent));
        // The symbol name is kept so that the delegate can rebuild the icon in another colour when
        // the row is selected.
        item->setData(symbolRole, symbol);
        item->setToolTip(item->text());
    }

    // Footer: caption lines on a faint rounded panel, padded 10 inside and out.
    // The text colour at 5 % over the sidebar, whatever the palette.
    auto *panel = new RoundedFill(
        spanPanelRadius,
        [](const QPalette &palette) {
            return Style::withOpacity(palette.color(QPalette::WindowText), spanPanelOpacity);
        },
        m_footer);
    panel->setObjectName(QStringLiteral("loadedSpan"));
    auto *title = new QLabel(QStringLiteral("Loaded span"), panel);
    Style::setTextStyle(title, Style::caption2(), Style::Role::secondaryText);
    // The labels are created under m_footer and moved into the panel, so the panel's own layout
    // can hold them.
    for (QLabel *label : {m_firstLabel, m_lastLabel}) {
        label->setParent(panel);
        Style::setTextStyle(label, Style::caption());
    }
    auto *lines = new QVBoxLayout(panel);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->setSpacing(2);
    lines->addWidget(title);
    lines->addWidget(m_firstLabel);
    lines->addWidget(m_lastLabel);
    auto *outer = new QVBoxLayout(m_footer);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the list all spare height, and the footer keeps its natural size at the
    // bottom.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    m_pulse->setInterval(pulseIntervalMs);
    // The whole viewport is repainted because the tick does not record which row carries the dot.
    connect(m_pulse, &QTimer::timeout, this, [this] {
        m_pulsePhase += 0.08;
        m_list->viewport()->update();
    });

    AuditStore *store = m_context.store;
    connect(m_list, &QListWidget::currentRowChanged, this, &Sidebar::rowChosen);
    connect(store, &AuditStore::screenChanged, this, &Sidebar::selectCurrentScreen);
    // Any of these four store changes recomputes every badge, not only the one affected.
    for (auto signal : {&AuditStore::recordsChanged, &AuditStore::processesChanged, &AuditStore::findingsChanged,
                        &AuditStore::sourcesChanged})
        connect(store, signal, this, &Sidebar::updateBadges);
    connect(store, &AuditStore::statsChanged, this, &Sidebar::updateFooter);
    // The alert centre and the live monitor are optional. Without them the monitor badge and the
    // live dot stay off.
    if (m_context.alertCenter)
        connect(m_context.alertCenter, &AlertCenter::alertsChanged, this, &Sidebar::updateBadges);
    if (m_context.liveMonitor)
        connect(m_context.liveMonitor, &LiveMonitor::stateChanged, this, &Sidebar::updateLiveDot);

    // A step off the window, from the palette of the moment: a light one under a light palette, a
    // dark one under a dark palette, so the palette's own text reads on it.
    Style::keepStyled(this, "sidebar", [this] {
        QPalette own = palette();
        // darker(104) makes the application's window colour about 4 % darker. Base is set to match
        // so the list's background blends with the sidebar.
        own.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window).darker(104));
        own.setColor(QPalette::Base, own.color(QPalette::Window));
        setPalette(own);
    });

    selectCurrentScreen();
    updateBadges();
    updateLiveDot();
    updateFooter();
}

// A linear search over the rows by screenRole. It returns nullptr when no row carries that screen.
QListWidgetItem *Sidebar::item(Screen screen) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(screenRole).toInt() == int(screen)) return m_list->item(row);
    return nullptr;
}

void Sidebar::updateBadges()
{
    const AuditStore &store = *m_context.store;
    const auto set = [this](Screen screen, std::optional<int64_t> count, bool alert) {
        QListWidgetItem *row = item(screen);
        // There is no badge when the count is absent or zero. For example, 0 findings gives no
        // badge, and 1234 becomes Format::count's text.
        const QString badge = count && *count > 0 ? Format::count(*count) : QString();
        row->setData(badgeRole, badge);
        row->setData(badgeAlertRole, alert);
        // The badge is painted: read it after the title.
        row->setData(Qt::AccessibleTextRole,
                     badge.isEmpty() ? QVariant() : QVariant(row->text() + QStringLiteral(", ") + badge));
    };
    // Events and Processes show no badge until some records are loaded, even when they hold a
    // count.
    const bool loaded = !store.records().empty();
    set(Screen::events, loaded ? std::optional<int64_t>(store.records().size()) : std::nullopt, false);
    set(Screen::processes, loaded ? std::optional<int64_t>(store.processes().size()) : std::nullopt, false);
    int64_t serious = 0;
    // Each finding adds its bool, so 1 for medium severity or above. For example, severities low,
    // medium and high give 2.
    for (const Finding &finding : store.findings()) serious += finding.severity >= Severity::medium;
    set(Screen::findings, serious, true);
    set(Screen::monitor,
        m_context.alertCenter ? std::optional(m_context.alertCenter->unacknowledgedCount()) : std::nullopt, true);
    set(Screen::sources, int64_t(store.sources().size()), false);
}

// The dot shows only while the monitor's state holds Running. The timer starts and stops with it,
// so no repaint ticks happen while idle. The phase is not reset between runs.
void Sidebar::updateLiveDot()
{
    const bool running = m_context.liveMonitor
                         && std::holds_alternative<LiveMonitor::Running>(m_context.liveMonitor->state());
    item(Screen::live)->setData(liveDotRole, running);
    if (running) m_pulse->start();
    else m_pulse->stop();
}

void Sidebar::updateFooter()
{
    const TrailStats &stats = m_context.store->stats();
    // The footer is shown only when both ends of the span are known. While it is hidden the labels
    // keep their old text.
    const bool known = stats.first && stats.last;
    if (known) {
        m_firstLabel->setText(spanTime(*stats.first));
        m_lastLabel->setText(QStringLiteral("→ ") + spanTime(*stats.last));
    }
    m_footer->setVisible(known);
}

// Returns early when the row is already current, which ends the round trip that starts in
// rowChosen. The blocker stops setCurrentItem from emitting currentRowChanged back into rowChosen.
// When the store's screen has no row, the current item is cleared.
void Sidebar::selectCurrentScreen()
{
    QListWidgetItem *row = item(m_context.store->screen());
    if (m_list->currentItem() == row) return;
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentItem(row);
    // Repaints the viewport so the pill moves at once.
    m_list->viewport()->update();
}

void Sidebar::rowChosen(int row)
{
    // A row of -1 (no row) and a header both end up as a negative screen here.
    QListWidgetItem *chosen = row >= 0 ? m_list->item(row) : nullptr;
    const int screen = chosen ? chosen->data(screenRole).toInt() : -1;
    // No row, or a section header: keep the current screen selected.
    if (screen < 0) {
        selectCurrentScreen();
        return;
    }
    // setScreen is called only on a real change. The store's screenChanged then reaches
    // selectCurrentScreen, which finds the row already current.
    if (Screen(screen) != m_context.store->screen()) m_context.store->setScreen(Screen(screen));
}
