/*
 * Tests `revealInFileManager` with a `FileManager` made of two fake callbacks. Each callback
 * records the URL it was asked for and answers from the case. The expected order is to ask to show
 * the file first, and to open the parent folder only if that failed. The function returns an empty
 * string when either step worked, and otherwise a sentence naming the file decoded from its path
 * bytes. The path contains a space, so the recorded URLs also check the encoding.
 */
#include "Platform/FileReveal.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The file manager selects the file where it answers; otherwise the folder is opened; and when
// nothing could show it the user is told in a sentence that names the file.
TEST(FileReveal, TriesTheFileManagerThenTheFolderAndSaysWhenNeitherShowedIt)
{
    struct Case {
        const char *name;
        bool shows;
        bool opens;
        QStringList asked;
        QString sentence;
    };
    const QByteArray path = "/var/audit/with space/caf\xE9.bsm";
    const QString file = QStringLiteral("file:///var/audit/with%20space/caf%E9.bsm");
    const QString folder = QStringLiteral("file:///var/audit/with%20space");
    const Case cases[] = {
        {"the file manager selects it", true, true, {"show " + file}, {}},
        {"no file manager on the bus: the folder opens", false, true, {"show " + file, "open " + folder}, {}},
        {"nothing could show it",
         false,
         false,
         {"show " + file, "open " + folder},
         QStringLiteral("No file manager could show \u201C") + QFile::decodeName(path) + QStringLiteral("\u201D.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        // URLs are recorded in encoded form, so the expected strings must match the
        // percent-encoding exactly.
        const FileManager manager{[&](const QUrl &url) {
                                      asked << "show " + QString::fromLatin1(url.toEncoded());
                                      return c.shows;
                                  },
                                  [&](const QUrl &url, const std::function<void()> &) {
                                      asked << "open " + QString::fromLatin1(url.toEncoded());
                                      return c.opens;
                                  }};
        EXPECT_EQ(revealInFileManager(path, manager), c.sentence);
        EXPECT_EQ(asked, c.asked);
    }
}

} // namespace
