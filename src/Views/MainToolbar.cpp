/*
 * Builds the window's toolbar and rebinds it each time the shown screen changes. The constructor
 * lays out a two-line title block, the search field with its Find shortcut and Escape filter, and
 * the Open and Export menu buttons. Their items are bound to store commands through Actions::bind,
 * so each item's visibility or enablement follows the store's state. setScreen drops the previous
 * screen's connections and inserted actions before wiring the new one. Search text then flows from
 * the field to the screen through setSearch and back through showSearch, and the subtitle follows
 * the screen's subtitleChanged signal.
 */
#include "Views/MainToolbar.h"

#include "Views/Kit/Elision.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/ScreenWidget.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Fixed width of the search field in pixels; the field never grows, so the Expanding title block
// takes the spare width.
constexpr int searchWidth = 240;
// Pixel width the subtitle is elided to in updateSubtitle; its tooltip still carries the full
// text.
constexpr int subtitleWidth = 520;

// The menu is parented to the button, so it is destroyed with it. Callers fill it through
// button->menu() and choose the popup mode themselves.
QToolButton *menuButton(const QString &text, const QString &symbol, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    setSymbol(button, symbol);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

MainToolbar::MainToolbar(const ViewContext &context, QWidget *parent) : QToolBar(parent), m_context(context)
{
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(18, 18));
    // Dereferenced in the menu lambdas and in Actions::follow below, so context.store must not be
    // null.
    AuditStore *store = context.store;

    auto *titles = new QWidget(this);
    auto *titleLayout = new QVBoxLayout(titles);
    titleLayout->setContentsMargins(8, 2, 8, 2);
    titleLayout->setSpacing(0);
    m_title = new QLabel(titles);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setFont(Style::semibold(Style::title3()));
    m_subtitle = new QLabel(titles);
    m_subtitle->setObjectName(QStringLiteral("screenSubtitle"));
    Style::setTextStyle(m_subtitle, Style::subheadline(), Style::Role::secondaryText);
    // A zero minimum lets the layout squeeze the label when the toolbar is narrow; the text is
    // elided separately to subtitleWidth.
    m_subtitle->setMinimumWidth(0);
    titleLayout->addWidget(m_title);
    titleLayout->addWidget(m_subtitle);
    // Expanding lets the title block take whatever width the fixed-size field and buttons leave
    // over.
    titles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(titles);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("toolbarSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(searchWidth);
    m_search->setAccessibleName(QStringLiteral("Search"));
    // Routes the field's key presses through eventFilter, which handles Escape.
    m_search->installEventFilter(this);
    // A widget in a QToolBar is shown and hidden through the action addWidget returns. setScreen
    // toggles the field through this action and inserts a screen's own actions before it.
    m_searchAction = addWidget(m_search);
    // Only while the field is shown: a hidden parent keeps its shortcut from firing.
    auto *find = new QShortcut(QKeySequence::Find, m_search, nullptr, nullptr, Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // Selecting the existing text lets a new query replace it as soon as the user types.
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    using Actions::Command;
    // Adds a text item with an optional symbol and binds it to a store command. When a rule is
    // given, it receives the action and the store's state so it can set visibility or enablement.
    // The bound action is returned so callers can keep it.
    const auto command = [this, store](QMenu *menu, const char *text, const char *symbol, Command which,
                                       std::function<void(QAction *, const Actions::State &)> rule = {}) {
        QAction *action = menu->addAction(QString::fromUtf8(text));
        if (symbol) setSymbol(action, QString::fromUtf8(symbol));
        return Actions::bind(action, which, *store, this, std::move(rule));
    };

    m_openButton = menuButton(QStringLiteral("Open"), Symbol::plusRectangleOnFolder,
                              QStringLiteral("Open BSM audit trail files"), this);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    // With MenuButtonPopup, the main part of the button emits clicked and runs openTrail directly;
    // only the arrow opens the menu.
    m_openButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_openButton, &QToolButton::clicked, this,
            [this, store] { Actions::run(Command::openTrail, *store, this); });
    QMenu *open = m_openButton->menu();
    command(open, "Open Trail File…", Symbol::doc, Command::openTrail);
    command(open, "Load System Trails (/var/audit)…", Symbol::lockShield, Command::loadSystemTrails);
    command(open, "Open Sample Trail", Symbol::testTube2, Command::openSample);
    // The separator is kept so the Close All rule can hide it together with its item.
    m_closeAllSeparator = open->addSeparator();
    // Here the item and its divider come and go with the records; the menu bar greys its item.
    m_closeAll = command(open, "Close All Trails", Symbol::xmarkCircle, Command::closeAllTrails,
                         [separator = m_closeAllSeparator](QAction *action, const Actions::State &state) {
                             separator->setVisible(state.hasRecords);
                             action->setVisible(state.hasRecords);
                         });
    addWidget(m_openButton);

    m_exportButton = menuButton(QStringLiteral("Export"), Symbol::squareAndArrowUp,
                                QStringLiteral("Export the current event selection or findings"), this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    // InstantPopup opens the menu on any click, so this button has no clicked handler.
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    // The style's corner arrow sits under the text on an instant menu; the menu is plain enough.
    Style::setStyleSheet(m_exportButton, QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    QMenu *exports = m_exportButton->menu();
    // The event items stay enabled on an empty filter result: they then write a file without records.
    command(exports, "Events as CSV…", nullptr, Command::exportEventsCSV);
    command(exports, "Events as JSON…", nullptr, Command::exportEventsJSON);
    exports->addSeparator();
    // Enabled only while the store reports findings; otherwise it stays in the menu, greyed.
    m_findingsReport = command(exports, "Findings Report (Markdown)…", nullptr, Command::exportFindingsReport,
                               [](QAction *action, const Actions::State &state) {
                                   action->setEnabled(state.hasFindings);
                               });
    // The wrapping action returned here, not the button, is what has to be hidden in a toolbar.
    m_exportAction = addWidget(m_exportButton);
    // Export disappears entirely while the store has no records; exportShown reads this same
    // action.
    Actions::follow(*store, m_exportAction,
                    [this](const Actions::State &state) { m_exportAction->setVisible(state.hasRecords); });

    // Starts with no screen, so the search field and subtitle are hidden and only the fixed title
    // shows.
    setScreen(nullptr, QStringLiteral("Quillmarsh"));
}

bool MainToolbar::exportShown() const
{
    // Reads the toolbar action, because the follow rule toggles that action and not the button.
    return m_exportAction->isVisible();
}

QList<QAction *> MainToolbar::screenActions() const
{
    QList<QAction *> actions;
    // QPointer turns null when a screen's action is deleted, so dead entries are skipped rather
    // than returned.
    for (const QPointer<QAction> &action : m_screenActions)
        if (action) actions << action;
    return actions;
}

void MainToolbar::setScreen(ScreenWidget *screen, const QString &title)
{
    // Cutting the old screen's links first means it can no longer write to the field or the
    // subtitle after the switch.
    for (const auto &connection : m_screenConnections) disconnect(connection);
    m_screenConnections.clear();
    // Only live actions are removed. A screen destroyed along with its actions leaves null
    // pointers here.
    for (const QPointer<QAction> &action : std::as_const(m_screenActions))
        if (action) removeAction(action);
    m_screenActions.clear();
    if (screen) {
        for (QAction *action : screen->actions()) {
            // Each action is inserted before the search field, so screen actions A and B give:
            // title, A, B, search, Open, Export.
            insertAction(m_searchAction, action);
            m_screenActions << action;
            // Labelled like "Open" and "Export", not a bare icon, and reached with Tab like them.
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                button->setFocusPolicy(Qt::TabFocus);
            }
        }
    }
    m_screen = screen;
    m_title->setText(title);
    const bool searchable = screen && screen->hasSearch();
    m_searchAction->setVisible(searchable);
    m_search->setPlaceholderText(searchable ? screen->searchPrompt() : QString());
    // The text is loaded before textChanged is connected below, so showing the screen's current
    // search does not send it back to the screen.
    m_search->setText(searchable ? screen->search() : QString());
    if (searchable) {
        // Whatever the field comes to hold goes to the screen, and the screen's text comes back
        // only where it differs, so nothing echoes.
        m_screenConnections << connect(m_search, &QLineEdit::textChanged, screen, &ScreenWidget::setSearch);
        m_screenConnections << connect(screen, &ScreenWidget::searchChanged, this, &MainToolbar::showSearch);
    }
    // The subtitle is followed for any screen, searchable or not.
    if (screen)
        m_screenConnections << connect(screen, &ScreenWidget::subtitleChanged, this, &MainToolbar::updateSubtitle);
    // Also runs with a null screen, which clears and hides the previous screen's subtitle.
    updateSubtitle();
}

bool MainToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // Escape clears the search through the screen rather than the field, and the event is
    // consumed. With an empty field or no screen, the key goes to the default handling instead.
    if (watched == m_search && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_search->text().isEmpty() && m_screen) {
        m_screen->setSearch(QString());
        return true;
    }
    return QToolBar::eventFilter(watched, event);
}

void MainToolbar::showSearch()
{
    // With no screen, or once it has been destroyed, the field is emptied.
    const QString text = m_screen ? m_screen->search() : QString();
    // Written only when it differs, so the cursor stays where the user is typing.
    if (m_search->text() != text) m_search->setText(text);
}

void MainToolbar::updateSubtitle()
{
    const QString subtitle = m_screen ? m_screen->subtitle() : QString();
    // Many loaded trails make a long line: cut it, the whole of it in the tooltip.
    m_subtitle->setText(elidedText(QFontMetricsF(m_subtitle->font()), subtitle, Qt::ElideRight, subtitleWidth));
    m_subtitle->setToolTip(subtitle);
    // Hidden when empty, so the title block shows a single line.
    m_subtitle->setVisible(!subtitle.isEmpty());
}
