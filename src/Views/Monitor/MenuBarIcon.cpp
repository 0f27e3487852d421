/*
 * Chooses the menu-bar shield symbol from the live monitor's state and the unacknowledged alert
 * count, then turns it into an icon; any unacknowledged alert outranks every state.
 */
#include "Views/Monitor/MenuBarIcon.h"

#include "Views/Kit/Symbols.h"

QString menuBarIconSymbol(const LiveMonitor::State &state, int64_t unacknowledgedCount)
{
    if (unacknowledgedCount > 0) return Symbol::exclamationMarkShieldFill;
    if (std::holds_alternative<LiveMonitor::Running>(state)) return Symbol::checkmarkShieldFill;
    if (std::holds_alternative<LiveMonitor::Failed>(state)) return Symbol::xmarkShield;
    // Any state other than running or failed, starting included, gets the plain shield.
    return Symbol::shield;
}

QIcon menuBarIcon(const LiveMonitor::State &state, int64_t unacknowledgedCount)
{
    return symbolIcon(menuBarIconSymbol(state, unacknowledgedCount));
}
