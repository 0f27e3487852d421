#pragma once

#include "Store/Screen.h"
#include "Views/ViewContext.h"

#include <QKeyCombination>

#include <optional>
#include <span>

class AuditStore;
class QWidget;
class ScreenWidget;

// When the window's empty state stands in for a screen's view.
enum class EmptyState {
    never,
    // An analysis screen: the empty state takes its place under the application's title.
    withoutRecords,
    // The screen's own content while nothing is open, under the screen's title.
    withoutSources,
};

// What the views know of a screen: the sidebar's row, when the empty state stands in for it, how
// its view is made and its Go menu shortcut. One entry per screen, in the enum's order.
struct ScreenEntry {
    Screen screen;
    const char *section; // the sidebar's heading; a screen's section runs until the next one's
    const char *symbol;
    EmptyState emptyState;
    // Null when the context lacks what the view drives (tests of the shell hand a store only).
    ScreenWidget *(*make)(const ViewContext &context, QWidget *parent);
    std::optional<QKeyCombination> shortcut;
};

std::span<const ScreenEntry> screenEntries();
const ScreenEntry &screenEntry(Screen screen);

// The screen's view; a placeholder with its title where the context lacks what the view drives.
ScreenWidget *makeScreen(Screen screen, const ViewContext &context, QWidget *parent = nullptr);

// Whether the empty state stands in for this screen with the store as it is.
bool showsEmptyState(Screen screen, const AuditStore &store);
