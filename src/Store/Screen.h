#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The destinations of the main window, in sidebar order. Raw values are stable identifiers
// (command line, snapshots), so they never change. What only the views need of a screen (its
// symbol, section, view, shortcut) is in their own table, `Views/ScreenTable.h`.
enum class Screen { dashboard, events, processes, findings, network, live, monitor, sources, setup, reference };

struct ScreenInfo {
    Screen screen;
    const char *rawValue;
    const char *title;
};

inline constexpr std::array screenTable = std::to_array<ScreenInfo>({
    {Screen::dashboard, "dashboard", "Overview"},
    {Screen::events, "events", "Events"},
    {Screen::processes, "processes", "Processes"},
    {Screen::findings, "findings", "Findings"},
    {Screen::network, "network", "Network"},
    {Screen::live, "live", "Live Monitor"},
    {Screen::monitor, "monitor", "Background Monitor"},
    {Screen::sources, "sources", "Trail Files"},
    {Screen::setup, "setup", "Audit Setup"},
    {Screen::reference, "reference", "Reference"},
});

inline constexpr size_t screenCount = screenTable.size();

// Rows are looked up by the enum's value, so the table lists every screen once, in its order.
static_assert(
    [] {
        for (size_t i = 0; i < screenCount; ++i)
            if (screenTable[i].screen != Screen(i)) return false;
        return true;
    }(),
    "screenTable lists the screens in the enum's order");

inline constexpr std::array<Screen, screenCount> allScreens = [] {
    std::array<Screen, screenCount> screens{};
    for (size_t i = 0; i < screenCount; ++i) screens[i] = screenTable[i].screen;
    return screens;
}();

inline constexpr const char *rawValue(Screen s)
{
    return screenTable[static_cast<size_t>(s)].rawValue;
}
inline constexpr const char *screenTitle(Screen s)
{
    return screenTable[static_cast<size_t>(s)].title;
}

inline std::optional<Screen> screenFromRawValue(std::string_view raw)
{
    for (const auto &info : screenTable)
        if (raw == info.rawValue) return info.screen;
    return std::nullopt;
}
