#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

// The two ways the desktop shows a file, each true when it worked: selected in its folder by the
// file manager (org.freedesktop.FileManager1 over D-Bus), or the folder opened with whatever opens
// folders, which may find out only later that nothing did and then calls failedLater. Tests
// replace them.
struct FileManager {
    std::function<bool(const QUrl &file)> showItem;
    std::function<bool(const QUrl &folder, std::function<void()> failedLater)> openFolder;
};
FileManager desktopFileManager();

// Shows a file in the desktop's file manager: selected in its folder where the file manager offers
// that, else by opening the folder. A missing file is the file manager's business. The path is the
// file's native bytes, which need not be UTF-8. Returns the sentence the user reads when neither
// way worked (no file manager installed), empty when one did or may yet; told gets that sentence
// when the folder's opener gives up later.
QString revealInFileManager(const QByteArray &path, const FileManager &manager = desktopFileManager(),
                            std::function<void(const QString &sentence)> told = {});
// A file URL naming exactly these bytes.
QUrl fileUrl(const QByteArray &path);
