#pragma once

#include "Views/ViewContext.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <optional>

class QAbstractItemView;

// Where the user was on a screen.
struct ScreenPlace {
    QString search;
    std::any own;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    int currentRow = -1;
    // What the current row shows, where the main list's rows have an identity: it comes back by this.
    std::any currentIdentity;
    int currentColumn = 0;
    int scrollX = 0;
    int scrollY = 0;
};

// One screen of the window. The shell makes a new one on every switch and destroys the old one; a
// screen's local state (search, picks, selection) lives as long as the widget, but its place goes
// on to the next one (below).
//
// The switch often comes from one of the screen's own handlers (a double-click, a menu item, a
// button), which still runs when the store says to switch. So the shell first detaches the old
// screen, which leaves it unable to act, and deletes it only once control is back in the event loop.
//
// Screens with a search field say so with a non-empty searchPrompt(); the shell then shows its
// toolbar field with that placeholder. The screen owns the search text: the field shows
// search() and hands every change of its own text to setSearch().
//
// A screen keeps the user's place when it is left: the shell takes place() from the old widget and
// hands it to the next one made for the same screen (restorePlace), which puts back the search,
// what the screen keeps of its own (its selection, its picks), the main list's sort, current row
// and scroll position; the last three once the list shows its rows for the restored search. The
// current row comes back by what it shows where the rows have an identity (rowIdentity), so rows
// that came or went meanwhile bring back the same item; by its number where they have none. A
// click, a key or a wheel turn in the screen, or a new search, before the rows come leaves the row
// and scroll position to the user.
//
// The actions a screen adds to itself (QWidget::addAction) are its own toolbar items: the shell
// shows them in the window toolbar while the screen is shown.
class ScreenWidget : public QWidget {
    Q_OBJECT

public:
    explicit ScreenWidget(const ViewContext &context, QWidget *parent = nullptr) : QWidget(parent), m_context(context)
    {}

    const ViewContext &context() const { return m_context; }

    // Takes the screen out of service: hidden, cut off from the store, the live capture and the
    // alert centre, its timers stopped, its menus and dialogs closed and the signals inside it
    // blocked. It stays so until deleted.
    void detach();
    bool isDetached() const { return m_detached; }

    virtual QString searchPrompt() const { return {}; }
    bool hasSearch() const { return !searchPrompt().isEmpty(); }

    // The line under the screen's title in the toolbar; emit subtitleChanged() when it changes.
    virtual QString subtitle() const { return {}; }

    // Where the keyboard starts when the screen is shown: its main table or list. Null: the first
    // control in its tab order.
    virtual QWidget *mainView() const { return nullptr; }

    // Kept by the screen itself unless it overrides both (Events keeps it in the store's filter).
    virtual QString search() const { return m_search; }
    virtual void setSearch(const QString &text)
    {
        if (text == m_search) return;
        m_search = text;
        emit searchChanged(m_search);
    }

    // Null for a screen whose place the store keeps (Events: its filter and selected record).
    virtual std::optional<ScreenPlace> place() const;
    void restorePlace(const ScreenPlace &place);

signals:
    // The text search() returns, which may not have changed.
    void searchChanged(const QString &text);
    void subtitleChanged();

protected:
    // The work a screen does each time it is shown: when the shell shows it and again when the
    // window comes back (from the tray, say) with the screen still current.
    virtual void appeared() {}
    void showEvent(QShowEvent *event) override;
    // What the screen keeps of its own place beyond the search and the list's, and puts back.
    virtual std::any ownPlace() const { return {}; }
    virtual void restoreOwnPlace(const std::any &) {}
    // The main list's rows for the present search and picks are still being derived.
    virtual bool rowsPending() const { return false; }
    // What a row of the main list shows (a record, a finding, a process), or nothing where its rows
    // are told by their number alone; and the row that shows it now, -1 when none does.
    virtual std::any rowIdentity(int) const { return {}; }
    virtual int rowWithIdentity(const std::any &) const { return -1; }

private:
    void placeRows();
    // The user acted first: the row and scroll position are theirs.
    void dropPlacing();

    ViewContext m_context;
    QString m_search;
    bool m_detached = false;
    std::optional<ScreenPlace> m_placing;
    QPointer<QAbstractItemView> m_placingView;
    QList<QMetaObject::Connection> m_placingConnections;
    QObject *m_placingWatch = nullptr;
};

// What detach() does to a screen, for any widget the shell shows in a screen's place.
void detachFromServices(QWidget *widget, const ViewContext &context);
