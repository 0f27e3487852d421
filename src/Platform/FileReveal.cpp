/*
 * Shows a file on the desktop: the file manager is first asked over D-Bus to select it, and the
 * folder is opened through the desktop opener when that fails. Tests can pass their own
 * FileManager.
 */
#include "Platform/FileReveal.h"

#include "Platform/DesktopOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QUrl>

QUrl fileUrl(const QByteArray &path)
{
    // Every byte except the slash is percent-encoded, so a byte outside UTF-8 such as 0xE9 becomes
    // %E9, and the URL names the path's exact bytes.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

FileManager desktopFileManager()
{
    const auto showItem = [](const QUrl &file) {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) return false;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        call << QStringList{file.toString()} << QString();
        // The call waits up to two seconds. Only a reply message counts as shown; an error reply
        // or a timeout falls back to the folder.
        return session.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    };
    return {showItem, openOnDesktop};
}

QString revealInFileManager(const QByteArray &path, const FileManager &manager,
                            std::function<void(const QString &sentence)> told)
{
    const QUrl file = fileUrl(path);
    if (manager.showItem(file)) return {};
    const QString sentence = QStringLiteral("No file manager could show \u201C%1\u201D.").arg(QFile::decodeName(path));
    const auto failedLater = [told = std::move(told), sentence] {
        if (told) told(sentence);
    };
    if (manager.openFolder(file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), failedLater)) return {};
    return sentence;
}
