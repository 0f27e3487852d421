#pragma once

#include <QUrl>

#include <functional>

// Opens the URL (a web page, a folder) with the application the desktop chooses for it: through
// xdg-open where it is installed, whose exit says whether anything opened it (it exits 3 where no
// application handles the URL), else through Qt's desktop services. False when nothing could open
// it, known at once; otherwise `failedLater` runs on this thread if the opener gives up after all.
// It may run after the caller is gone: the caller guards what it captures.
bool openOnDesktop(const QUrl &url, std::function<void()> failedLater);
