/*
 * Presents a LineBox to assistive technology as static text with no children, whose name and value
 * are the lines it shows now. The factory builds that interface only for widgets whose class name
 * is LineBox, and each LineBox installs the factory once when it is constructed.
 */
#include "Views/Records/LineBoxAccessible.h"

#include "Views/Records/LineBox.h"

#include <QAccessibleWidget>
#include <QStringList>

namespace {

class LineBoxAccessible : public QAccessibleWidget {
public:
    explicit LineBoxAccessible(LineBox *box) : QAccessibleWidget(box, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // An accessible name set on the box takes precedence; otherwise the visible lines name
            // it.
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            return shown();
        case QAccessible::Value: return shown();
        default: return QAccessibleWidget::text(t);
        }
    }
    // The scroll bars are the box's own business.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

private:
    // Only the lines in view: a dump of sixteen megabytes is not made whole for a reader.
    QString shown() const
    {
        const auto *box = static_cast<const LineBox *>(widget());
        // With no lines, lastShownLine would wrap around at lineCount() - 1; both sources here
        // report at least one.
        if (box->lineCount() == 0) return {};
        QStringList lines;
        for (size_t line = box->firstShownLine(); line <= box->lastShownLine(); ++line)
            lines << box->source().line(line, box->columns());
        return lines.join(u'\n');
    }
};

} // namespace

QAccessibleInterface *lineBoxAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("LineBox") && object && object->isWidgetType())
        return new LineBoxAccessible(static_cast<LineBox *>(object));
    return nullptr;
}
