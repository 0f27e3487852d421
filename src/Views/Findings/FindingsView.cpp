/*
 * Runs the Findings screen: a header with the minimum-severity picker, the tactic chip row and a
 * count; a table backed by FindingsTableModel; and an inspector pane. Data flows in one direction:
 * the store's findingsChanged leads to reload, which gives the model a snapshot; the table is
 * derived on the pool, and tableChanged then rebuilds the chips, the inspector and the count
 * together. The selection is held as a finding id and mapped to rows through SelectionGuard, so it
 * survives re-sorting and filtering. Row actions hand copied record ids to the store, which
 * switches screens. ownPlace and restoreOwnPlace save and restore the selection and the picker
 * index.
 */
#include "Views/Findings/FindingsView.h"

#include "Store/AuditStore.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/ContentUnavailable.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Findings/ChipStrip.h"
#include "Views/Findings/FindingDetail.h"
#include "Views/Findings/FindingsRows.h"
#include "Views/Findings/FindingsTableModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int headerPaddingH = 12;
constexpr int headerPaddingV = 8;
constexpr int headerSpacing = 12;
constexpr int pickerWidth = 220;
constexpr int chipSpacing = 6;
constexpr int chipPaddingH = 8;
constexpr int chipPaddingV = 3;
constexpr double chipHighlightOpacity = 0.25;
constexpr MasterDetail::Widths inspectorWidths{300, 380, 520};
// Half-width of the "around" window in seconds: 300 seconds is five minutes on each side.
constexpr double aroundSeconds = 300;

const char *const noFindingsTitle = "No findings";
const char *const noFindingsAtAll = "None of the detection rules matched this trail.";
const char *const noFindingsShown = "Lower the minimum severity to see more.";

// A tactic and its count on a capsule, tinted while the search is exactly that tactic.
class CategoryChip : public QToolButton {
public:
    // The highlight is stored as a property and read back at paint time.
    CategoryChip(const QString &text, bool highlighted, QWidget *parent) : QToolButton(parent)
    {
        setText(text);
        setProperty("highlighted", highlighted);
        setFont(Style::caption());
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        FocusRing::roundLikeCapsule(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The text width plus padding on both sides. For example, text 60 pixels wide gives a chip
        // 76 pixels wide and the font height plus 6 pixels tall.
        return {metrics.horizontalAdvance(text()) + 2 * chipPaddingH, metrics.height() + 2 * chipPaddingV};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = property("highlighted").toBool() ? Style::withOpacity(Style::accent(), chipHighlightOpacity)
                                                             : Style::quaternaryText();
        Style::paintCapsule(painter, QRectF(rect()), fill);
        painter.setPen(Style::primaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

FindingsView::FindingsView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_store(*context.store)
{
    setObjectName("findingsView");
    setWindowTitle(QStringLiteral("Findings"));
    m_frame = MasterDetail::filling(this);
    // makeHeader must run before the connections below, because it creates m_minimum.
    m_frame->addBar(makeHeader(m_frame->columnWidget()));

    m_model = new FindingsTableModel(this);
    m_table = MasterDetail::listTable(m_frame->columnWidget(), "findingsTable", m_model, 10);
    m_table->setAccessibleName("Findings");
    setUpColumns(m_table, m_model);
    m_empty = new ContentUnavailable(QString::fromUtf8(noFindingsTitle), Symbol::checkmarkShield, {});
    m_empty->setObjectName("noFindings");
    m_frame->addView(m_table, m_empty);

    auto *noSelection = new ContentUnavailable(QStringLiteral("Select a finding"), Symbol::exclamationMarkShield,
                                               QStringLiteral(
                                                   "Double-click a finding to jump to the records behind it."));
    noSelection->setObjectName("selectAFinding");
    // The placeholder fills the pane whenever no FindingDetail is set.
    m_frame->setPane("findingInspector", noSelection, MasterDetail::PaneMode::alwaysShown, inspectorWidths);
    m_frame->remember(context.layout, QStringLiteral("findings"));

    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        return index.isValid() ? contextMenuForRow(index.row()) : nullptr;
    });
    // A double-click and Return or Enter on the current row, as the platform's style raises them.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) { openRow(index.row()); });

    // The rows, chips and count are derived on the pool; each new table brings them all.
    connect(m_minimum, &QComboBox::currentIndexChanged, this, [this] {
        // The item data is a raw severity value; a value that maps to no severity falls back to
        // low.
        m_model->setMinimum(severityFromRawValue(m_minimum->currentData().toInt()).value_or(Severity::low));
    });
    connect(this, &ScreenWidget::searchChanged, this, [this] { rederive(); });
    connect(m_model, &FindingsTableModel::tableChanged, this, [this] {
        rebuildChips();
        updateDetail();
        updateCountAndOverlay();
    });
    connect(m_model, &FindingsTableModel::derivingChanged, this, &FindingsView::updateCountAndOverlay);
    // The selection is a finding id, so it outlives a search that hides its row.
    new SelectionGuard(m_table, {[this] {
                                     // When a filter hides the selected finding, this gives no
                                     // rows, but m_selection stays as it is.
                                     const int row = m_selection ? m_model->rowOf(*m_selection) : -1;
                                     return row < 0 ? QModelIndexList() : QModelIndexList{m_model->index(row, 0)};
                                 },
                                 [this](const QModelIndexList &rows) {
                                     // Only the first selected row becomes the selection, stored
                                     // by id.
                                     m_selection = rows.isEmpty()
                                                       ? std::nullopt
                                                       : std::optional<Uuid>(m_model->findingAt(rows.first().row()).id);
                                     updateDetail();
                                 }});
    connect(&m_store, &AuditStore::findingsChanged, this, &FindingsView::reload);

    // Loads the first snapshot only after every connection exists, so the first table updates the
    // chips, the count and the inspector.
    reload();
}

QWidget *FindingsView::makeHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName("findingsHeader");
    header->setAutoFillBackground(true);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(headerPaddingH, headerPaddingV, headerPaddingH, headerPaddingV);
    headerLayout->setSpacing(headerSpacing);
    auto *picker = new QWidget(header);
    picker->setFixedWidth(pickerWidth);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto *pickerLabel = new QLabel(QStringLiteral("Minimum severity"), picker);
    pickerLayout->addWidget(pickerLabel);
    m_minimum = new QComboBox(picker);
    m_minimum->setObjectName("minimumSeverity");
    for (Severity severity : allSeverities)
        m_minimum->addItem(QString::fromUtf8(severityTitle(severity)), rawValue(severity));
    // This runs before the constructor connects currentIndexChanged, so it does not re-derive; the
    // model's minimum already starts at low.
    m_minimum->setCurrentIndex(rawValue(Severity::low));
    pickerLabel->setBuddy(m_minimum);
    pickerLayout->addWidget(m_minimum, 1);
    headerLayout->addWidget(picker);

    // Whole chips only; the signs that chips precede or follow bring the one before or after into view.
    const auto sign = [header](const char *name, const char *symbol, const QString &text) {
        auto *button = new QToolButton(header);
        button->setObjectName(QString::fromLatin1(name));
        setSymbol(button, symbol);
        button->setAutoRaise(true);
        button->setToolTip(text);
        button->setAccessibleName(text);
        // The signs start hidden; the ChipRow decides when they show.
        button->hide();
        return button;
    };
    QToolButton *earlier = m_earlier = sign("earlierChips", Symbol::chevronLeft, QStringLiteral("Earlier tactics"));
    m_chipStrip = new ChipStrip(chipSpacing, header);
    m_chipStrip->setObjectName("categoryChips");
    QToolButton *more = m_more = sign("moreChips", Symbol::chevronRight, QStringLiteral("More tactics"));
    auto *row = new ChipRow(m_chipStrip, earlier, more, headerSpacing, header);
    row->setObjectName("categoryRow");
    headerLayout->addWidget(row, 1);
    // Each click moves the strip by one chip.
    connect(earlier, &QToolButton::clicked, m_chipStrip, &ChipStrip::showPrevious);
    connect(more, &QToolButton::clicked, m_chipStrip, &ChipStrip::showNext);

    m_count = ::countLabel("findingsCount", header);
    headerLayout->addWidget(m_count);
    return header;
}

QString FindingsView::searchPrompt() const
{
    return QString::fromUtf8("Rule, tactic, technique\u2026");
}

QList<QToolButton *> FindingsView::chips() const
{
    // Only chips that are QToolButtons are returned; any other widget in the strip is skipped.
    QList<QToolButton *> chips;
    for (QWidget *chip : m_chipStrip->chips())
        if (auto *button = qobject_cast<QToolButton *>(chip)) chips.append(button);
    return chips;
}

void FindingsView::reload()
{
    // The snapshot is derived on the pool; nothing on screen changes until tableChanged.
    m_model->setFindings(m_store.findingsSnapshot());
}

void FindingsView::rederive()
{
    m_model->setSearch(search());
}

// Chips are built anew for every table; a chip is tinted when the search is exactly its tactic.
// setChips deletes the old chips later, so the chip whose click led here is not deleted while it
// handles that click.
void FindingsView::rebuildChips()
{
    QList<QWidget *> chips;
    for (const FindingsRows::CategoryCount &chip : m_model->table().chips) {
        auto *button = new CategoryChip(chip.category + u' ' + Format::count(chip.count), search() == chip.category,
                                        m_chipStrip);
        button->setObjectName("categoryChip");
        connect(button, &QToolButton::clicked, this, [this, category = chip.category] {
            // The chip reads the search at click time, not when it was made, so it toggles against
            // the current search.
            setSearch(FindingsRows::searchAfterChipClick(search(), category));
        });
        chips.append(button);
    }
    m_chipStrip->setChips(chips);
    // Tab reads the header left to right, the chips made later included.
    QWidget *previous = m_earlier;
    for (QWidget *chip : std::as_const(chips)) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
    QWidget::setTabOrder(previous, m_more);
}

void FindingsView::updateCountAndOverlay()
{
    const int64_t total = int64_t(m_model->findings().size());
    // Shown rows against all findings in the snapshot, for example "3 of 40 findings".
    m_count->setText(FindingsRows::countText(m_model->rowCount(), total));
    m_empty->setDescription(QString::fromUtf8(total == 0 ? noFindingsAtAll : noFindingsShown));
    // The overlay stays hidden while a table is pending, so "No findings" does not flash between
    // tables.
    m_empty->setVisible(m_model->rowCount() == 0 && !m_model->isDeriving());
}

void FindingsView::updateDetail()
{
    // Looked up among all findings, so a finding the filters hide stays in the inspector.
    const Finding *shown = m_selection ? m_model->table().finding(*m_selection) : nullptr;
    if (!shown) m_frame->setDetail(nullptr);
    else if (!detail() || detail()->finding().id != shown->id)
        m_frame->setDetail(new FindingDetail(m_store, *shown, m_frame->pane()));
}

FindingDetail *FindingsView::detail() const
{
    // In this file the pane's detail is only ever a FindingDetail or null, which is what the cast
    // relies on.
    return static_cast<FindingDetail *>(m_frame->detail());
}

std::optional<Finding> FindingsView::findingOfRow(int row) const
{
    // A row outside the table, such as -1, gives no finding.
    if (row < 0 || row >= m_model->rowCount()) return std::nullopt;
    // A copy is returned, so it stays valid even after a later table replaces the snapshot.
    return m_model->findingAt(row);
}

QMenu *FindingsView::contextMenuForRow(int row)
{
    auto *menu = new QMenu(this);
    // The menu deletes itself when closed, and it is the context of its actions' connections, so
    // those go with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<Finding> finding = findingOfRow(row);
    // A row with no finding still gets a menu, but an empty one.
    if (!finding) return menu;
    // The actions switch to the Events screen, which replaces this one: they hold the store, not it.
    AuditStore *store = &m_store;
    QAction *related = menu->addAction(QStringLiteral("Show Related Records"));
    connect(related, &QAction::triggered, menu,
            [store, ids = finding->recordIDs.toVector(), rule = std::string(finding->rule)] {
                store->showRecords(ids, rule);
            });
    // The window is centred on the finding's first record; if there are no ids or the store lacks
    // that record, the action is left out.
    const std::optional<AuditRecord> first = finding->recordIDs.empty() ? std::nullopt
                                                                        : m_store.record(finding->recordIDs.front());
    if (first) {
        QAction *around = menu->addAction(QString::fromUtf8("Show \u00B15 Minutes Around"));
        connect(around, &QAction::triggered, menu,
                [store, id = first->id, time = first->time, rule = std::string(finding->rule)] {
                    EventFilter filter;
                    // For example, a first record at time t gives the range t−300 to t+300
                    // seconds.
                    filter.start = time - aroundSeconds;
                    filter.end = time + aroundSeconds;
                    filter.label = "\u00B15 min of " + rule;
                    store->showEvents(std::move(filter));
                    // The record is selected after the filter is set, on the screen that
                    // showEvents brings up.
                    store->setSelectedRecordID(id);
                });
    }
    return menu;
}

void FindingsView::openRow(int row)
{
    // The same drill-down as the menu's related action, for double-click and Return.
    if (const std::optional<Finding> finding = findingOfRow(row))
        m_store.showRecords(finding->recordIDs.toVector(), std::string(finding->rule));
}

std::any FindingsView::ownPlace() const
{
    // The minimum is saved as the picker's index, not as a severity.
    return OwnPlace{m_selection, m_minimum->currentIndex()};
}

void FindingsView::restoreOwnPlace(const std::any &place)
{
    const auto *own = std::any_cast<OwnPlace>(&place);
    if (!own) return;
    m_selection = own->selection;
    // Setting the index re-derives through the picker's signal only when the index changes;
    // updateDetail then looks the id up in whichever table the model holds at that moment.
    m_minimum->setCurrentIndex(own->minimum);
    updateDetail();
}

bool FindingsView::rowsPending() const
{
    return m_model->isDeriving();
}

QWidget *FindingsView::mainView() const
{
    return m_table;
}

std::any FindingsView::rowIdentity(int row) const
{
    // Row identity is the finding id; rowWithIdentity reverses it and gives -1 for an id not shown
    // or an identity of another type.
    return m_model->findingAt(row).id;
}

int FindingsView::rowWithIdentity(const std::any &identity) const
{
    const auto *id = std::any_cast<Uuid>(&identity);
    return id ? m_model->rowOf(*id) : -1;
}
