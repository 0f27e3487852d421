/*
 * Keeps one compile-time table that gives each Screen its sidebar section, symbol, empty-state
 * rule, view factory and Go-menu shortcut, indexed by the enum's value. Static assertions stop the
 * build if the table misses a screen, strays from the enum's order, numbers shortcuts other than
 * Ctrl+1 to Ctrl+9 in order, or splits a section. makeScreen calls the entry's factory and falls
 * back to a centred-title placeholder when it returns null; showsEmptyState tests the entry's rule
 * against the store's records or sources.
 */
#include "Views/ScreenTable.h"

#include "Store/AuditStore.h"
#include "Views/Kit/SymbolNames.h"
#include "Views/Events/EventsView.h"
#include "Views/Findings/FindingsView.h"
#include "Views/Live/LiveView.h"
#include "Views/Monitor/MonitorView.h"
#include "Views/Network/NetworkView.h"
#include "Views/Overview/DashboardView.h"
#include "Views/Processes/ProcessesView.h"
#include "Views/Reference/ReferenceView.h"
#include "Views/ScreenWidget.h"
#include "Views/Setup/SetupView.h"
#include "Views/Sources/SourcesView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <string_view>

namespace {

// Always builds the view and never returns null.
template <class View>
ScreenWidget *make(const ViewContext &context, QWidget *parent)
{
    return new View(context, parent);
}

ScreenWidget *makeLive(const ViewContext &context, QWidget *parent)
{
    // Returns null when either the store or the live monitor is missing, so makeScreen shows the
    // placeholder instead.
    return context.store && context.liveMonitor ? new LiveView(context, parent) : nullptr;
}

ScreenWidget *makeMonitor(const ViewContext &context, QWidget *parent)
{
    // Needs both the live monitor and the alert centre; if either is missing it returns null, and
    // the placeholder is shown.
    return context.liveMonitor && context.alertCenter ? new MonitorView(context, parent) : nullptr;
}

constexpr QKeyCombination go(int digit)
{
    // Qt's digit keys are consecutive from Key_0, so go(1) is Ctrl+1 and go(9) is Ctrl+9.
    return Qt::CTRL | Qt::Key(Qt::Key_0 + digit);
}

// Row i must describe Screen(i), because screenEntry indexes this array by the enum's value.
constexpr std::array entries = std::to_array<ScreenEntry>({
    {Screen::dashboard, "Analysis", Symbol::chartBarXAxis, EmptyState::withoutRecords, make<DashboardView>, go(1)},
    {Screen::events, "Analysis", Symbol::listBulletRectangle, EmptyState::withoutRecords, make<EventsView>, go(2)},
    {Screen::processes, "Analysis", Symbol::point3ConnectedTrianglePathDotted, EmptyState::withoutRecords,
     make<ProcessesView>, go(3)},
    {Screen::findings, "Analysis", Symbol::exclamationMarkShield, EmptyState::withoutRecords, make<FindingsView>, go(4)},
    {Screen::network, "Analysis", Symbol::network, EmptyState::withoutRecords, make<NetworkView>, go(5)},
    {Screen::live, "Collection", Symbol::dotRadioWavesLeftAndRight, EmptyState::never, makeLive, go(6)},
    {Screen::monitor, "Collection", Symbol::bellBadge, EmptyState::never, makeMonitor, go(7)},
    {Screen::sources, "Collection", Symbol::docOnDoc, EmptyState::withoutSources, make<SourcesView>, go(8)},
    {Screen::setup, "System", Symbol::gearShape2, EmptyState::never, make<SetupView>, go(9)},
    // Ctrl+0 stays unbound: the digits number the screens from one, and the tenth has no digit.
    {Screen::reference, "System", Symbol::book, EmptyState::never, make<ReferenceView>, std::nullopt},
});

static_assert(entries.size() == screenCount, "one entry per screen");
static_assert(
    [] {
        // Screen(i) turns the index back into its enumerator, so two swapped rows fail here.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].screen != Screen(i)) return false;
        return true;
    }(),
    "entries are in the enum's order");
// The Go menu numbers the screens in order with Ctrl+1 to Ctrl+9; later ones have no shortcut.
static_assert(
    [] {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].shortcut != (i < 9 ? std::optional(go(int(i) + 1)) : std::nullopt)) return false;
        return true;
    }(),
    "shortcuts are Ctrl+1 to Ctrl+9 in order, none after");
// The sidebar heads a section once: its screens stand together.
static_assert(
    [] {
        // A section seen two or more rows back may recur only if the row just before shares it.
        // For example, Analysis, Analysis, Collection, Analysis fails at the fourth row.
        for (size_t i = 1; i < entries.size(); ++i)
            for (size_t earlier = 0; earlier + 1 < i; ++earlier)
                if (std::string_view(entries[i].section) == entries[earlier].section
                    && std::string_view(entries[i - 1].section) != entries[i].section)
                    return false;
        return true;
    }(),
    "a section's screens stand together");

// Stands in for a screen whose objects the context lacks: its title, centred.
ScreenWidget *placeholder(Screen screen, const ViewContext &context, QWidget *parent)
{
    // A plain ScreenWidget, so the shell can still detach it and take its place like any other
    // screen.
    auto *widget = new ScreenWidget(context, parent);
    auto *layout = new QVBoxLayout(widget);
    auto *title = new QLabel(QString::fromUtf8(screenTitle(screen)), widget);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return widget;
}

} // namespace

std::span<const ScreenEntry> screenEntries()
{
    return entries;
}

const ScreenEntry &screenEntry(Screen screen)
{
    return entries[size_t(screen)];
}

ScreenWidget *makeScreen(Screen screen, const ViewContext &context, QWidget *parent)
{
    // If the factory returns null, control falls through to the placeholder.
    if (ScreenWidget *view = screenEntry(screen).make(context, parent)) return view;
    return placeholder(screen, context, parent);
}

bool showsEmptyState(Screen screen, const AuditStore &store)
{
    switch (screenEntry(screen).emptyState) {
    case EmptyState::never: return false;
    // Analysis screens give way to the empty state until any record is loaded.
    case EmptyState::withoutRecords: return store.records().empty();
    case EmptyState::withoutSources: return store.sources().empty();
    }
    // Reached only for a value outside the enum's enumerators.
    return false;
}
