/*
 * Builds the Network screen, which stacks a strip of two cards, a filter row holding the
 * local-socket switch, a busy bar and a count, and the table of a NetworkTableModel. A toggle of
 * the switch, a new search or the store's recordsChanged each call refresh, which gives the model
 * a fresh snapshot to derive from. When the derived table lands, showTable fills the cards and the
 * count from it. The selection is kept in m_selection as a record id through a SelectionGuard.
 * Menus and opening look records up by that id, and the place and row-identity overrides let
 * ScreenWidget save and restore the screen.
 */
#include "Views/Network/NetworkView.h"

#include "Store/AuditStore.h"
#include "Views/Records/BarList.h"
#include "Views/Kit/Card.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/Divider.h"
#include "Views/Kit/Formatters.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Records/RecordContextMenu.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/SymbolNames.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Network/NetworkRows.h"
#include "Views/Network/NetworkTableModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <tuple>

namespace {

// Pixel sizes of the card strip and of the filter row's margins.
constexpr int cardsPadding = 12;
constexpr int cardsSpacing = 16;
constexpr int cardsMaximumHeight = 250;
constexpr int filterPaddingH = 12;
constexpr int filterPaddingV = 6;

// Passed to the store together with the id when a row is opened.
const char *const networkRecordLabel = "network record";

// A click into the address of the selected row opens the address in a read-only line edit, where
// the mouse selects and Ctrl+C copies part of it; a double-click still opens the record.
class AddressDelegate : public MiddleElideDelegate {
public:
    using MiddleElideDelegate::MiddleElideDelegate;

    // The editor is a read-only, frameless line edit in the cell's own font, so the text lines up
    // with what the cell painted.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("addressEditor"));
        editor->setReadOnly(true);
        editor->setFrame(false);
        editor->setFont(index.data(Qt::FontRole).value<QFont>());
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // createEditor always makes a QLineEdit, which makes this cast hold.
        auto *line = static_cast<QLineEdit *>(editor);
        const QString address = index.data(Qt::DisplayRole).toString();
        line->setText(address);
        // All of it selected, the start in view.
        line->setSelection(int(address.size()), -int(address.size()));
    }

    // Left empty so that closing the editor never writes to the model.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

} // namespace

// context.store is dereferenced here, so a context must carry a store.
NetworkView::NetworkView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_store(*context.store)
{
    setObjectName("networkView");
    setWindowTitle(QStringLiteral("Network"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // From top to bottom: cards, divider, filter row, divider. makeFilterRow creates m_hideLocal
    // and m_busy, which the connections below use.
    stack->addWidget(makeCards());
    stack->addWidget(horizontalDivider(this));
    stack->addWidget(makeFilterRow());
    stack->addWidget(horizontalDivider(this));

    m_model = new NetworkTableModel(this);
    m_table = MasterDetail::listTable(this, "networkTable", m_model, 8);
    m_table->setAccessibleName("Network connections");
    setUpColumns(m_table, m_model);
    // Only the address column gets the copyable editor.
    m_table->setItemDelegateForColumn(NetworkTableModel::addressColumn, new AddressDelegate(m_table));
    // A click on a cell that is already selected opens the editor; this only affects the address
    // column, the only one flags marks editable.
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked);
    stack->addWidget(m_table, 1);

    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        // A click on an invalid index opens no menu.
        return index.isValid() ? contextMenuForRow(index.row()) : nullptr;
    });
    // A double-click and Return or Enter on the current row, as the platform's style raises them.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) { openRow(index.row()); });
    // The table part of the master-detail frame: no pane, no empty state, but a record id kept
    // across searches that hide its row.
    new SelectionGuard(m_table, {[this] {
                                     // Gives the rows to select: the row of the kept id, or none
                                     // when the current table hides that record.
                                     const int row = m_selection ? m_model->rowOf(*m_selection) : -1;
                                     return row < 0 ? QModelIndexList() : QModelIndexList{m_model->index(row, 0)};
                                 },
                                 [this](const QModelIndexList &rows) {
                                     // Stores the id of the first selected row, or clears the id
                                     // when nothing is selected.
                                     m_selection = rows.isEmpty() ? std::nullopt
                                                                  : std::optional<int64_t>(
                                                                      m_model->recordAt(rows.first().row()).id);
                                 }});
    // Each new table refills the cards and the count.
    connect(m_model, &NetworkTableModel::tableChanged, this, &NetworkView::showTable);
    // The busy bar follows the model's deriving state.
    connect(m_model, &NetworkTableModel::derivingChanged, this, [this] { m_busy->setVisible(isDeriving()); });
    connect(m_hideLocal, &QCheckBox::toggled, this, &NetworkView::refresh);
    connect(this, &ScreenWidget::searchChanged, this, &NetworkView::refresh);
    // Any of these three changes derives the table again.
    connect(&m_store, &AuditStore::recordsChanged, this, &NetworkView::refresh);

    // The first derivation starts as soon as the screen is built.
    refresh();
}

QWidget *NetworkView::makeCards()
{
    auto *cards = new QWidget(this);
    cards->setObjectName("networkCards");
    cards->setMaximumHeight(cardsMaximumHeight);
    auto *cardsLayout = new QHBoxLayout(cards);
    cardsLayout->setContentsMargins(cardsPadding, cardsPadding, cardsPadding, cardsPadding);
    cardsLayout->setSpacing(cardsSpacing);
    // A row's click searches for its key (an address) or its label (a program).
    const auto card = [&](const char *title, const char *symbol, const Style::Tone &colour, const char *name,
                          std::string CountItem::*searched) {
        // Each card holds one BarList whose row click sets the screen's search to the member that
        // searched points at.
        auto *card = new Card(QString::fromUtf8(title), QString::fromUtf8(symbol), cards);
        auto *list = new BarList(
            {}, colour, true,
            [this, searched](const CountItem &item) { setSearch(QString::fromStdString(item.*searched)); }, card);
        list->setObjectName(QString::fromLatin1(name));
        card->addContent(list);
        card->contentLayout()->addStretch(1);
        cardsLayout->addWidget(card, 1, Qt::AlignTop);
        return list;
    };
    // Destinations search by the row's key and processes by its label.
    m_destinations = card("Top destinations", Symbol::arrowUpRightCircle, Style::Tone::fixed(Style::orange()),
                          "topDestinations", &CountItem::key);
    m_processes = card("By process", Symbol::terminal, Style::Tone::fixed(Style::purple()), "byProcess",
                       &CountItem::label);
    return cards;
}

QWidget *NetworkView::makeFilterRow()
{
    auto *filterRow = new QWidget(this);
    auto *filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setContentsMargins(filterPaddingH, filterPaddingV, filterPaddingH, filterPaddingV);
    m_hideLocal = new QCheckBox(QStringLiteral("Hide local && UNIX-domain sockets"), filterRow);
    m_hideLocal->setObjectName("hideLocal");
    // Starts checked, which matches the model's default m_hideLocal.
    m_hideLocal->setChecked(true);
    filterLayout->addWidget(m_hideLocal);
    // endWithCount adds both widgets at the end of the row and returns the busy bar and the count
    // label.
    std::tie(m_busy, m_count) = endWithCount(filterLayout, "networkCount");
    return filterRow;
}

QString NetworkView::searchPrompt() const
{
    // The prompt ends with an ellipsis character.
    return QString::fromUtf8("Address, port, process\u2026");
}

bool NetworkView::isDeriving() const
{
    return m_model->isDeriving();
}

void NetworkView::refresh()
{
    // Each call passes a new snapshot, the switch state and the search text converted to
    // std::string.
    m_model->setSource(m_store.recordSnapshot(), m_hideLocal->isChecked(), search().toStdString());
}

void NetworkView::showTable()
{
    m_destinations->setItems(m_model->table().destinations);
    m_processes->setItems(m_model->table().processes);
    // The cards' rows are made anew over the filter row and the table, which Tab reads after them.
    orderTabsAsLaidOut(this);
    // The count is the number of rows in the table just shown.
    m_count->setText(Format::count(m_model->rowCount()) + QStringLiteral(" network records"));
}

QMenu *NetworkView::contextMenuForRow(int row)
{
    // Rows outside the table get no menu.
    if (row < 0 || row >= m_model->rowCount()) return nullptr;
    // The record is fetched again from the store by id, not taken from the table, and is missing
    // when the store no longer knows it.
    const std::optional<AuditRecord> record = m_store.record(m_model->recordAt(row).id);
    if (!record) return nullptr;
    QMenu *menu = RecordContextMenu::build(m_store, *record, this);
    // The menu deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

void NetworkView::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    // Opening passes a one-id list and networkRecordLabel to the store.
    m_store.showRecords({m_model->recordAt(row).id}, networkRecordLabel);
}

std::any NetworkView::ownPlace() const
{
    // The saved place is the selected record id and the switch state.
    return OwnPlace{m_selection, m_hideLocal->isChecked()};
}

void NetworkView::restoreOwnPlace(const std::any &place)
{
    // The pointer form of any_cast gives null for a place of another type, which is then ignored.
    const auto *own = std::any_cast<OwnPlace>(&place);
    if (!own) return;
    m_selection = own->selection;
    // setChecked emits toggled only when the state changes, and toggled runs refresh.
    m_hideLocal->setChecked(own->hideLocal);
}

QWidget *NetworkView::mainView() const
{
    return m_table;
}

std::any NetworkView::rowIdentity(int row) const
{
    // The identity is the record id as int64_t, the type rowWithIdentity casts back to.
    return m_model->recordAt(row).id;
}

int NetworkView::rowWithIdentity(const std::any &identity) const
{
    const auto *id = std::any_cast<int64_t>(&identity);
    // Gives -1 when the identity is not an int64_t or when the current table has no row with that
    // id.
    return id ? m_model->rowOf(*id) : -1;
}
