/*
 * Escapes the text and wraps the inside of each pair of backticks in code tags, scanning from one
 * closing backtick to the next opening one.
 */
#include "Views/Kit/InlineMarkdown.h"

QString inlineMarkdown(const QString &text)
{
    QString html;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('`'), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('`'), open + 1);
        // With no backtick left, or an opening one that never closes, the rest is escaped as typed
        // and the scan ends.
        if (close < 0) {
            html += text.mid(at).toHtmlEscaped();
            break;
        }
        html += text.mid(at, open - at).toHtmlEscaped();
        html += QStringLiteral("<code>") + text.mid(open + 1, close - open - 1).toHtmlEscaped()
                + QStringLiteral("</code>");
        at = close + 1;
    }
    return html;
}
