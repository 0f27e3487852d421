#pragma once

#include "Store/Screen.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppServices;

// Photographs the window's screens without a user: with QUILLMARSH_SNAPSHOT_DIR set it waits for
// the launch's loads, sizes the window to 1440x900, shows each screen of
// QUILLMARSH_SNAPSHOT_SCREENS (all ten by default) in turn, writes <screen>.png into the folder and
// quits. A run always ends: when no trail loaded, or an image could not be written, it says why on
// standard error and ends with status 1. Driven by the main thread's event loop, so the window keeps
// drawing in between.
namespace Snapshotter {

// The folder; "" (set but empty) means the current directory; nullopt when the mode is off.
std::optional<QString> directory();

// Starts a run unless one is active: the window appears again during a run (and each appearance
// starts the mode), and a second run would capture twice and quit while the first still works.
// `loads` are what the launch opened; the screens are taken once all have ended, if a trail is
// loaded by then. `terminate` ends the application with a status after the last screen; by default
// QCoreApplication::exit.
void run(AppServices &services, const QList<QFuture<void>> &loads, std::function<void(int status)> terminate = {});
bool isRunning();

inline constexpr int settleMs = 1200;
inline constexpr int width = 1440;
inline constexpr int height = 900;

} // namespace Snapshotter
