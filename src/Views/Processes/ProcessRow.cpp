/*
 * Paints the process views' rows: the compact user text shared by outline rows and the list's user
 * column, the per-process symbol and its colour, and the outline row delegate.
 * ProcessRowDelegate::paint first places the trailing items (start time, then "exec failed") from
 * the right edge, each only where it leaves the icon and the kept part of the name clear. It then
 * draws the name, pid, users and arguments left to right into what remains, eliding each.
 * keptNameWidth, leadingWidth and minimumWidth are built from the same constants and nameFont as
 * paint, so the widths they report match what paint lays out.
 */
#include "Views/Processes/ProcessRow.h"

#include "Views/Kit/Elision.h"
#include "Engine/Analysis/Detections.h"
#include "Engine/BSM/UserResolver.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TableTime.h"
#include "Views/Processes/ProcessModels.h"
#include "Views/Processes/ProcessRows.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

// The gap on each side of the arrow between audit and effective user; width, fitted and paint each
// count it twice, so their measurements agree.
constexpr int userTextSpacing = 3;
constexpr int rowSpacing = 8;
// The icon's square: drawn smaller in a shorter row, but the pen always advances by the full
// frame, so the name starts at the same x in every row.
constexpr int iconFrame = 16;
constexpr int rowPaddingV = 4;
constexpr int leftPadding = 2;
constexpr int rightPadding = 6;
// How much of a longer name the trailing items leave room for, in characters.
constexpr int keptNameCharacters = 20;

// The one font for process names; paint, keptNameWidth, leadingWidth and minimumWidth all measure
// with it, so changing it here keeps them in step.
QFont nameFont()
{
    return Style::withWeight(Style::callout(), QFont::Medium);
}

// The name's share before the trailing items take theirs: the whole name, or twenty characters.
int keptNameWidth(const QString &name)
{
    // Example: a short name's own advance is kept whole; for a sixty-character name only twenty
    // average character widths are kept, so the trailing items may take the space the other forty
    // would need.
    const QFontMetrics metrics(nameFont());
    return std::min(metrics.horizontalAdvance(name), metrics.averageCharWidth() * keptNameCharacters);
}

// Built once, returned by reference for every row painted.
const QString &arrowSymbol()
{
    static const QString name = Symbol::arrowRight;
    return name;
}

} // namespace

namespace UserText {

// The audit user is shown only when its text differs from the effective user's and is not the dash
// the resolver gives for an unset id; with both ids naming the same user only the effective user
// is drawn.
Texts texts(uint32_t auid, uint32_t euid, UserResolver &users)
{
    Texts result;
    const QString audit = QString::fromStdString(users.shortName(auid));
    result.effective = QString::fromStdString(users.shortName(euid));
    // Root is decided by the id, so it is marked even when the resolver returns the decimal id
    // rather than a name.
    result.effectiveIsRoot = euid == 0;
    if (audit != QString::fromUtf8("\u2014") && audit != result.effective) result.audit = audit;
    return result;
}

Texts texts(uint32_t auid, uint32_t euid)
{
    return texts(auid, euid, UserResolver::shared());
}

// The unfitted line's width: the effective user, plus, when an audit user is shown, its text, the
// arrow (a caption2 line high) and both gaps, the same layout paint uses.
int width(const QFont &font, const Texts &texts)
{
    const QFontMetrics metrics(font);
    int total = metrics.horizontalAdvance(texts.effective);
    if (!texts.audit.isEmpty())
        total += metrics.horizontalAdvance(texts.audit) + QFontMetrics(Style::caption2()).height()
                 + 2 * userTextSpacing;
    return total;
}

// The audit text is elided into the width left after the arrow and the whole effective user; if
// anything of it remains, the effective user is kept whole. Example: width 100, effective 30,
// arrow 12 plus two gaps of 3 gives the audit 52 pixels; with width 40 its budget is -8.
Texts fitted(const QFont &font, const Texts &texts, int width)
{
    const QFontMetrics metrics(font);
    Texts shown = texts;
    if (!texts.audit.isEmpty()) {
        const int arrow = QFontMetrics(Style::caption2()).height() + 2 * userTextSpacing;
        shown.audit = elidedText(QFontMetricsF(font), texts.audit, Qt::ElideRight,
                                 width - arrow - metrics.horizontalAdvance(texts.effective));
        // An elided audit that comes back empty is dropped with its arrow, and the effective user
        // gets the whole width below.
        if (!shown.audit.isEmpty()) return shown;
    }
    // At this point shown.audit is empty in every case; a negative width is clamped to zero before
    // eliding.
    shown.effective = elidedText(QFontMetricsF(font), texts.effective, Qt::ElideRight, std::max(0, width));
    return shown;
}

// Returns the width actually drawn, from rect.left() to the end of the effective text, which
// ProcessRowDelegate adds to its pen position.
int paint(QPainter &painter, const QRect &rect, const QFont &font, const QColor &primary, const Texts &whole,
          bool selected)
{
    painter.save();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const Texts texts = fitted(font, whole, rect.width());
    int x = rect.left();
    if (!texts.audit.isEmpty()) {
        painter.setPen(primary);
        painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         texts.audit);
        x += metrics.horizontalAdvance(texts.audit) + userTextSpacing;
        // The arrow is a square one caption2 line high, centred vertically; on a selected row it
        // takes the highlighted text colour so it stays visible on the selection.
        const int arrow = QFontMetrics(Style::caption2()).height();
        painter.drawPixmap(QRect(x, rect.center().y() - arrow / 2, arrow, arrow),
                           symbolPixmap(arrowSymbol(), arrow,
                                        selected ? Style::Tone::fixed(primary) : Style::Role::secondaryText,
                                        painter.device()->devicePixelRatioF()));
        x += arrow + userTextSpacing;
    }
    // Red on the selection colour does not read: a selected row's root is in its text colour.
    painter.setPen(texts.effectiveIsRoot && !selected ? Style::ink(Style::red()) : primary);
    const QString effective = texts.effective;
    painter.drawText(QRect(x, rect.top(), std::max(0, rect.right() - x), rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, effective);
    x += metrics.horizontalAdvance(effective);
    painter.restore();
    // The audit text was elided to fit before drawing, so this advance never exceeds the width
    // fitted allowed.
    return x - rect.left();
}

} // namespace UserText

namespace ProcessRow {

// The tests run in this order, so a placeholder never gets the warning or root symbol, and a
// suspicious location outranks root.
QString icon(const ProcessNode &process)
{
    if (process.isPlaceholder) return Symbol::questionMarkSquareDashed;
    if (Detections::suspiciousLocation(process.image)) return Symbol::exclamationMarkTriangleFill;
    if (process.euid == 0) return Symbol::boltShield;
    return process.children ? Symbol::terminalFill : Symbol::terminal;
}

// Follows icon's order case by case, so symbol and colour change together. Example: a root process
// at a suspicious location gets the triangle in orange, not red.
QColor iconColor(const ProcessNode &process)
{
    if (process.isPlaceholder) return Style::secondaryText();
    if (Detections::suspiciousLocation(process.image)) return Style::orange();
    if (process.euid == 0) return Style::red();
    return Style::secondaryText();
}

// Skips the first argument and joins the rest with single blanks; cellText cuts a long line in the
// middle, keeping both ends.
QString argumentText(const ProcessNode &process)
{
    return cellText(JoinedText(process.args.from(1), " "), Qt::ElideMiddle);
}

// The icon, one gap and the name measured whole in nameFont, with both paddings; unlike
// minimumWidth it leaves out the start time.
int leadingWidth(const ProcessNode &process)
{
    return leftPadding + iconFrame + rowSpacing
           + QFontMetrics(nameFont()).horizontalAdvance(ProcessRows::fileName(process)) + rightPadding;
}

// The start time is measured on the widest time text with EqualDigits, the same measure paint
// uses, so a row this wide always has room for its time beside twenty characters of name.
int minimumWidth()
{
    const QFont caption = Style::caption();
    const int time = int(std::ceil(EqualDigits::advance(caption, tableTimeText(widestTableTime()))));
    return leftPadding + iconFrame + rowSpacing + QFontMetrics(nameFont()).averageCharWidth() * keptNameCharacters
           + rowSpacing + time + rightPadding + 1; // the painted area ends before QRect::right()
}

} // namespace ProcessRow

// The style draws the item panel (background and selection) from an option with its text cleared,
// so the model's display text is never drawn under the custom line.
void ProcessRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    // Only a ProcessTreeModel supplies nodes; for any other model, or an index without a node,
    // just the panel is drawn.
    const auto *model = qobject_cast<const ProcessTreeModel *>(index.model());
    const ProcessNode *process = model ? model->nodeAt(index) : nullptr;
    if (!process) return;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = selected ? option.palette.color(QPalette::HighlightedText) : Style::primaryText();
    // On a selected row every text tone becomes the highlighted text colour, so nothing is drawn
    // in a grey that would not read on the selection.
    const QColor secondary = selected ? primary : Style::secondaryText();
    const QColor tertiary = selected ? primary : Style::tertiaryText();

    painter->save();
    // Clipped to the cell, so elided text and the icon cannot spill into neighbouring rows.
    painter->setClipRect(option.rect);
    const QRect area = option.rect.adjusted(leftPadding, 0, -rightPadding, 0);
    const int cy = area.center().y();
    int x = area.left();
    const int iconSize = std::min(iconFrame, area.height());
    painter->drawPixmap(QRect(x, cy - iconSize / 2, iconSize, iconSize),
                        symbolPixmap(ProcessRow::icon(*process), iconSize,
                                     Style::Tone::fixed(selected ? Style::onSelection(ProcessRow::iconColor(*process))
                                                                 : ProcessRow::iconColor(*process)),
                                     painter->device()->devicePixelRatioF()));
    x += iconFrame + rowSpacing;

    // Trailing items first: the flexible space gives way to them. Each is left out where the row
    // is too narrow for it beside the icon and the name (or twenty characters of a long one),
    // rather than drawn over them or leaving the name no room.
    const QString name = ProcessRows::fileName(*process);
    // The line the trailing items must not cross: the icon, the kept part of the name and one gap.
    const int nameEnd = x + keptNameWidth(name) + rowSpacing;
    const QFont caption = Style::caption();
    const QFontMetrics captionMetrics(caption);
    const QString started = tableTimeText(process->start);
    int right = area.right();
    const int startedWidth = int(std::ceil(EqualDigits::advance(caption, started)));
    // Example: area right at 400, time 60 wide, nameEnd at 150: the time fills 340 to 400 and the
    // trailing edge moves to 332 for the next item.
    if (right - startedWidth >= nameEnd) {
        painter->setFont(caption);
        painter->setPen(tertiary);
        EqualDigits::draw(*painter, QRectF(right - startedWidth, area.top(), startedWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, started);
        right -= startedWidth + rowSpacing;
    }
    const QString failed = QStringLiteral("exec failed");
    // Only failed execs show the note, under the same fit test against nameEnd as the time.
    if (const int failedWidth = captionMetrics.horizontalAdvance(failed);
        !process->succeeded && right - failedWidth >= nameEnd) {
        painter->setFont(caption);
        painter->setPen(selected ? primary : Style::ink(Style::red()));
        painter->drawText(QRect(right - failedWidth, area.top(), failedWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, failed);
        right -= failedWidth + rowSpacing;
    }

    // Each leading item is elided into the space between the pen and the trailing edge, then the
    // pen moves past what was drawn plus a gap; once the pen reaches the edge, later items are
    // skipped.
    const auto drawLeading = [&](const QString &text, const QFont &font, const QColor &color, Qt::TextElideMode elide) {
        if (x >= right) return;
        const QFontMetrics metrics(font);
        const QString shown = elidedText(QFontMetricsF(font), text, elide, right - x);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(x, area.top(), right - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += metrics.horizontalAdvance(shown) + rowSpacing;
    };
    // Placeholder names are drawn in the secondary tone.
    drawLeading(name, nameFont(), process->isPlaceholder ? secondary : primary, Qt::ElideRight);
    drawLeading(QString::number(process->pid), Style::monospaced(caption), secondary, Qt::ElideRight);
    // The user text fits itself into the remaining space, dropping the audit user before cutting
    // the effective one.
    if (x < right) {
        const UserText::Texts users = UserText::texts(process->auid, process->euid);
        x += UserText::paint(*painter, QRect(x, area.top(), right - x, area.height()), caption, primary, users, selected)
             + rowSpacing;
    }
    const QString arguments = ProcessRow::argumentText(*process);
    if (!arguments.isEmpty()) drawLeading(arguments, Style::monospaced(caption), secondary, Qt::ElideMiddle);
    painter->restore();
}

// At least a callout line plus the vertical padding on both sides, and at least the icon frame
// with four pixels to spare.
QSize ProcessRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max({size.height(), QFontMetrics(Style::callout()).height() + 2 * rowPaddingV, iconFrame + 4}));
    return size;
}

// The style draws the cell's background and focus with its text cleared; the two ids come packed
// in one userIDsRole value, the audit id in the high 32 bits and the effective id in the low 32.
void UserTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const quint64 ids = index.data(ProcessRoles::userIDsRole).toULongLong();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = selected ? option.palette.color(QPalette::HighlightedText) : Style::primaryText();
    painter->save();
    painter->setClipRect(option.rect);
    // Inset four pixels on each side from the cell's edges.
    UserText::paint(*painter, option.rect.adjusted(4, 0, -4, 0), option.font, primary,
                    UserText::texts(uint32_t(ids >> 32), uint32_t(ids)), selected);
    painter->restore();
}
