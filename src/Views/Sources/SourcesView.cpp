/*
 * The Sources screen stacks an empty-state view over a table of sources, with a detail pane under
 * the table. The selection is a source id, not a row. A SelectionGuard turns that id back into a
 * row after each reload, and rebuildDetail rebuilds the pane only when the id it shows changes.
 * The store's sourcesChanged drives reload. The row menu and the Delete key act on the store by
 * id. ownPlace and restoreOwnPlace carry the selection across screen changes, and rowIdentity and
 * rowWithIdentity translate between rows and ids.
 */
#include "Views/Sources/SourcesView.h"

#include "Store/AuditStore.h"
#include "Platform/FileReveal.h"
#include "Views/Kit/SymbolNames.h"
#include "Views/Actions.h"
#include "Views/EmptyStateView.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Kit/Divider.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Kit/MasterDetail.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/SymbolLabel.h"
#include "Views/Sources/SourceRows.h"
#include "Views/Sources/SourcesTableModel.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int detailHeight = 220;
constexpr int detailSpacing = 8;
constexpr int detailPadding = 14;

// A linear search by id. The pointer points into the store's vector, so it should not be kept past
// the next change to the sources.
const TrailSource *findSource(const AuditStore &store, int64_t id)
{
    const auto &sources = store.sources();
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const TrailSource &s) { return s.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

} // namespace

// m_reveal returns a failure that happens at once as text. A failure that comes later arrives
// through the callback, where the QPointer skips the dialog once this view is gone.
SourcesView::SourcesView(const ViewContext &context, QWidget *parent)
    : ScreenWidget(context, parent), m_model(new SourcesTableModel(this)), m_reveal([this](const QByteArray &path) {
        // A folder's opener that gives up after it started is told on the window too.
        return revealInFileManager(path, desktopFileManager(), [view = QPointer<QWidget>(this)](const QString &failure) {
            if (view) Actions::dialogs().showError(view, failure);
        });
    })
{
    // The empty state is added first. reload picks which of the two widgets is on top.
    m_stack = new QStackedLayout(this);

    m_empty = new EmptyStateView(*context.store, this);
    m_stack->addWidget(m_empty);

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_table = new QTableView(m_content);
    m_table->setObjectName(QStringLiteral("sourcesTable"));
    m_table->setAccessibleName(QStringLiteral("Trail files"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    // Middle elision keeps both the start and the end of a long file name visible.
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    // Tab moves focus out of the table instead of stepping through its cells.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    setUpColumns(m_table, m_model);
    column->addWidget(m_table, 1);

    m_divider = horizontalDivider(m_content);
    m_divider->setObjectName(QStringLiteral("sourceDetailDivider"));
    column->addWidget(m_divider);

    m_detail = new QScrollArea(m_content);
    m_detail->setObjectName(QStringLiteral("sourceDetail"));
    m_detail->setAccessibleName(QStringLiteral("File details"));
    // The detail pane keeps a fixed 220 height, and its contents scroll inside it.
    m_detail->setFixedHeight(detailHeight);
    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FocusRing::attach(m_detail);
    column->addWidget(m_detail);
    m_stack->addWidget(m_content);

    // The selection is a source id, put back after every reload of the table.
    m_guard = new SelectionGuard(
        m_table,
        {[this] {
             // A selected id that no longer has a row selects nothing.
             const int row = m_selection ? m_model->rowOf(*m_selection) : -1;
             return row < 0 ? QModelIndexList() : QModelIndexList{m_model->index(row, 0)};
         },
         [this](const QModelIndexList &rows) {
             // An empty selection clears the id, and rebuildDetail then hides the pane and the
             // divider.
             m_selection = rows.isEmpty()
                               ? std::nullopt
                               : std::optional<int64_t>(rows.front().data(SourcesTableModel::sourceIDRole).toLongLong());
             rebuildDetail();
         }},
        false);
    MasterDetail::openRowMenus(m_table, [this](const QModelIndex &index) {
        std::optional<int64_t> id;
        // A click away from any row passes no id, and buildContextMenu then returns an empty menu.
        if (index.isValid()) id = index.data(SourcesTableModel::sourceIDRole).toLongLong();
        return buildContextMenu(id, this);
    });
    // Delete does what the row menu's "Remove" does.
    auto *remove = new QShortcut(QKeySequence::Delete, m_table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        AuditStore *store = this->context().store;
        // The id is checked against the store first, since the source may already be gone.
        if (m_selection && findSource(*store, *m_selection)) store->remove(*m_selection);
    });
    connect(context.store, &AuditStore::sourcesChanged, this, &SourcesView::reload);
    reload();
}

SourcesView::~SourcesView() = default;

QScrollArea *SourcesView::detailPane() const
{
    // Returns nullptr while the pane is hidden, whether because nothing is selected or because the
    // empty state covers the content.
    return m_detail->isVisibleTo(this) ? m_detail : nullptr;
}

void SourcesView::reload()
{
    const AuditStore &store = *context().store;
    m_model->setSources(store.sourcesSnapshot());
    m_stack->setCurrentWidget(store.sources().empty() ? m_empty : m_content);
    // Clearing the shown id forces a rebuild. Even when the same source stays selected, its pane
    // was built from the previous snapshot.
    m_detailShown.reset();
    rebuildDetail();
}

void SourcesView::setSelection(std::optional<int64_t> id)
{
    m_selection = id;
    m_guard->apply();
    rebuildDetail();
}

// Hides the pane and the divider when the selected id no longer names a source. Otherwise it
// builds a new pane only for a different id.
void SourcesView::rebuildDetail()
{
    const TrailSource *source = m_selection ? findSource(*context().store, *m_selection) : nullptr;
    m_divider->setVisible(source);
    m_detail->setVisible(source);
    if (!source) {
        m_detailShown.reset();
        return;
    }
    // The same id keeps the current pane, which avoids rebuilding it on every selection echo.
    if (m_detailShown == source->id) return;
    m_detailShown = source->id;
    // QScrollArea takes ownership of the new pane and deletes the previous one.
    m_detail->setWidget(detail(*source));
}

namespace {

QLabel *textLabel(const QString &text, const QFont &font, const Style::Tone &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps paths and parse messages from being read as rich text, and they stay
    // selectable for copying.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(label, font, colour);
    return label;
}

} // namespace

QWidget *SourcesView::detail(const TrailSource &source)
{
    // The pane is built without a parent; setWidget in rebuildDetail adopts it.
    auto *pane = new QWidget;
    auto *rows = new QVBoxLayout(pane);
    rows->setSpacing(detailSpacing);
    rows->setContentsMargins(detailPadding, detailPadding, detailPadding, detailPadding);
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // A source without a path shows the inMemoryPath text instead.
    const QString path = source.path ? QString::fromStdString(*source.path) : QString::fromUtf8(inMemoryPath);
    rows->addWidget(new KeyValueRow(QStringLiteral("Path"), path, true, pane));
    if (!source.fileTokens.empty()) {
        QStringList names;
        for (const std::string &name : source.fileTokens) names << QString::fromStdString(name);
        rows->addWidget(new KeyValueRow(QStringLiteral("File tokens"), names.join('\n'), true, pane));
        // The note sits under the file tokens, and only appears when the source has a single
        // unterminated token.
        if (showsNotTerminatedNote(source))
            rows->addWidget(new SymbolLabel(Symbol::infoCircle, QString::fromUtf8(notTerminatedNote), Style::callout(),
                                            Style::Role::secondaryText, pane));
    }
    if (source.issues.empty()) {
        rows->addWidget(new SymbolLabel(Symbol::checkmarkSeal, QString::fromUtf8(cleanSentence), Style::body(),
                                        Style::Tone::fixed(Style::green()), pane));
    } else {
        rows->addWidget(textLabel(QStringLiteral("Parse issues"), Style::headline(), {}, pane));
        const std::vector<ParseIssue> &issues = source.issues.kept();
        // At most listedIssueLimit of the kept issues are listed, while the table's integrity text
        // counts all of them.
        const size_t shown = std::min(issues.size(), listedIssueLimit);
        const QFont issueFont = Style::monospaced(Style::caption());
        for (size_t i = 0; i < shown; ++i) {
            auto *line = textLabel(issueLine(issues[i]), issueFont, {}, pane);
            line->setObjectName(QStringLiteral("parseIssue"));
            rows->addWidget(line);
        }
    }
    return pane;
}

QMenu *SourcesView::buildContextMenu(std::optional<int64_t> id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const TrailSource *source = id ? findSource(*context().store, *id) : nullptr;
    // An unknown id, or none, gives an empty menu that the caller can still show.
    if (!source) return menu;
    // The id and name are copied into the actions, so the actions never hold the TrailSource
    // pointer that a reload could leave dangling.
    const int64_t sourceID = source->id;
    if (source->path) {
        const QByteArray path = QByteArray::fromStdString(*source->path);
        // Reveal is offered only for a source with a path. A failure that m_reveal reports at once
        // is shown as an error here.
        connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this, [this, path] {
            const QString failure = m_reveal(path);
            if (!failure.isEmpty()) Actions::dialogs().showError(this, failure);
        });
    }
    // Both may replace this screen (the Events screen, or the empty state after the last file): they
    // hold the store, not the screen.
    AuditStore *store = context().store;
    connect(menu->addAction(QStringLiteral("Show Records from This File")), &QAction::triggered, menu,
            [store, sourceID, name = source->name] {
                store->showRecords(recordIDsOfSource(store->records(), sourceID), name);
            });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, menu,
            [store, sourceID] { store->remove(sourceID); });
    return menu;
}

std::any SourcesView::ownPlace() const
{
    // The saved place is the optional selected id. restoreOwnPlace ignores a place of any other
    // type.
    return m_selection;
}

void SourcesView::restoreOwnPlace(const std::any &place)
{
    if (const auto *selection = std::any_cast<std::optional<int64_t>>(&place)) setSelection(*selection);
}

QWidget *SourcesView::mainView() const
{
    return m_table;
}

std::any SourcesView::rowIdentity(int row) const
{
    // A row's identity is its source id, which still holds after a reload reorders or drops rows.
    return m_model->rowAt(row).id;
}

int SourcesView::rowWithIdentity(const std::any &identity) const
{
    const auto *id = std::any_cast<int64_t>(&identity);
    // Returns -1 when the identity is not an int64_t or no row has that id.
    return id ? m_model->rowOf(*id) : -1;
}
