#include "Views/Records/UserLabel.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

// A user label too wide for its cell gives up the audit user first: the effective user ("root")
// is the last thing to go, with directory-bound accounts' ten-digit uids too.
TEST(UserLabelElision, TheEffectiveUserIsTheLastToGo)
{
    const QFontMetrics metrics(QApplication::font());
    const QString arrow = QString::fromUtf8(" \u2192 ");
    const QString label = QStringLiteral("1234567890") + arrow + QStringLiteral("root");
    const int whole = metrics.horizontalAdvance(label);
    const int tail = metrics.horizontalAdvance(arrow + QStringLiteral("root"));
    const QString ellipsis = QString(QChar(0x2026));
    struct Case {
        const char *name;
        int width;
    } cases[] = {{"whole", whole},
                 {"cut", tail + metrics.horizontalAdvance(QStringLiteral("123") + ellipsis)},
                 {"audit down to its ellipsis", tail + metrics.horizontalAdvance(ellipsis)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = elidedUserLabel(label, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2192 root"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("1")) || shown.startsWith(ellipsis)) << shown.toStdString();
    }
    // Narrower than the effective user's part, the end of the label stays.
    const QString narrow = elidedUserLabel(label, metrics, tail - 2);
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("root"))) << narrow.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(narrow), tail - 2);
    // A label without an audit user is cut at its end, as any text.
    EXPECT_EQ(elidedUserLabel(QStringLiteral("1234567890"), metrics, whole / 3),
              metrics.elidedText(QStringLiteral("1234567890"), Qt::ElideRight, whole / 3));
}
