/*
 * Turns a column's declared font, ink and delegate kind into what Qt models and views take.
 * cellFont and cellInk give the values that ColumnTableModel returns for FontRole and
 * ForegroundRole. fittedWidth widens a declared width for measured text and badges.
 * setColumnDelegates installs shared delegates on a view, making each kind at most once.
 */
#include "Views/Records/ColumnTable.h"

#include "Views/Records/BadgeDelegate.h"
#include "Views/Kit/EqualDigits.h"
#include "Views/Kit/Style.h"
#include "Views/Records/UserLabel.h"

#include <QAbstractItemView>

#include <array>

QVariant cellFont(CellFont font)
{
    switch (font) {
    case CellFont::standard: return {};
    case CellFont::caption: return Style::caption();
    case CellFont::mediumBody: return Style::withWeight(Style::body(), QFont::Medium);
    case CellFont::monospacedCaption: return Style::monospaced(Style::caption());
    case CellFont::monospacedCallout: return Style::monospaced(Style::callout());
    case CellFont::semiboldMonospacedBody: return Style::semibold(Style::monospaced(Style::body()));
    }
    // Reached only for a value outside the enumerators; an empty variant leaves the view's
    // standard font.
    return {};
}

QVariant cellInk(CellInk ink)
{
    return ink == CellInk::secondary ? QVariant(Style::secondaryText()) : QVariant();
}

ColumnWidth fittedWidth(ColumnWidth width, const QFont &font, QString (*widest)(), CellDelegate delegate)
{
    if (widest) width = widenedFor(width, font, widest());
    // Only severity badge columns widen here; a resultBadge column keeps its width even though it
    // paints a BadgeDelegate.
    if (delegate == CellDelegate::severityBadge) width = widenedTo(width, BadgeDelegate::widestSeverityCell());
    return width;
}

void setColumnDelegates(QAbstractItemView *view, std::span<const CellDelegate> delegates)
{
    // One cache slot per enumerator, indexed by its value; `own` is the last enumerator, so every
    // kind has a slot.
    std::array<QAbstractItemDelegate *, size_t(CellDelegate::own) + 1> made{};
    const auto make = [view](CellDelegate kind) -> QAbstractItemDelegate * {
        switch (kind) {
        case CellDelegate::equalDigits: return new EqualDigitsDelegate(view);
        case CellDelegate::severityBadge:
        case CellDelegate::resultBadge: return new BadgeDelegate(view);
        case CellDelegate::userLabel: return new UserLabelDelegate(view);
        case CellDelegate::elideMiddle: return new MiddleElideDelegate(view);
        case CellDelegate::elideStart: return new MiddleElideDelegate(view, Qt::ElideLeft);
        case CellDelegate::elideAtWordEnd: return new WordEndElideDelegate(view);
        case CellDelegate::standard:
        case CellDelegate::own: return nullptr;
        }
        return nullptr;
    };
    for (size_t column = 0; column < delegates.size(); ++column) {
        // A reference into the cache. Columns {elideMiddle, standard, elideMiddle} make one
        // MiddleElideDelegate, set on columns 0 and 2. Standard and own stay null, so nothing is
        // set and those columns keep the view's default or the screen's own. severityBadge and
        // resultBadge have separate slots, so they get separate BadgeDelegate instances.
        QAbstractItemDelegate *&delegate = made[size_t(delegates[column])];
        if (!delegate) delegate = make(delegates[column]);
        if (delegate) view->setItemDelegateForColumn(int(column), delegate);
    }
}
