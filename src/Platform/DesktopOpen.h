#pragma once

#include <QUrl>

#include <chrono>
#include <functional>

// How long after it starts xdg-open's own failure may come. Past it the URL is taken as handed
// over: without a desktop xdg-open runs the browser and waits for it, so a later exit is the
// browser's, not an answer about the link.
inline constexpr std::chrono::milliseconds openerAnswerTime{3000};

// Opens the URL (a web page, a folder) with the application the desktop chooses for it: through
// xdg-open where it is installed, else through Qt's desktop services. False when nothing could
// open it, known at once; otherwise `failedLater` runs on this thread if xdg-open could not start,
// or gives one of its own failures (1 to 4: 3 where no application handles the URL, 4 where the
// one chosen failed) within openerAnswerTime of starting. It may run after the caller is gone: the
// caller guards what it captures.
bool openOnDesktop(const QUrl &url, std::function<void()> failedLater);
