/*
 * Shows findings newest first in a list whose rows the delegate paints: a severity badge, the rule
 * name and the time on one line, then up to two lines of summary. LiveFindingsModel reverses the
 * time-ordered findings it is given and serves each field under its own role. The delegate reads
 * only those roles. Every row is the same height, which lets the list use uniform item sizes, and
 * the list allows no selection, focus, editing or context menu.
 */
#include "Views/Live/LiveFindingsList.h"

#include "Views/Kit/Elision.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

namespace {

// Padding inside each row, and the gap between the first line and the summary.
constexpr int verticalPadding = 2;
constexpr int horizontalPadding = 12;
constexpr int lineSpacing = 3;
// The summary shows at most this many lines, and sizeHint reserves exactly that many.
constexpr int summaryLines = 2;

} // namespace

void LiveFindingsModel::setFindings(const std::vector<Finding> &inTimeOrder)
{
    beginResetModel();
    // Stored reversed, so row 0 is the newest finding.
    m_findings.assign(inTimeOrder.rbegin(), inTimeOrder.rend());
    endResetModel();
}

int LiveFindingsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_findings.size());
}

QVariant LiveFindingsModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes from other models, with a parent, or out of range before m_findings is
    // indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Finding &finding = m_findings[size_t(index.row())];
    switch (role) {
    // The display text and ruleRole are both the rule name.
    case Qt::DisplayRole:
    case ruleRole: return QString::fromUtf8(finding.rule.str());
    case severityRole: return int(finding.severity);
    case Qt::AccessibleTextRole:
        // The row paints its badge and texts itself: the severity's name leads what it reads.
        return QStringList{QString::fromUtf8(severityTitle(finding.severity)), QString::fromUtf8(finding.rule.str()),
                           Format::dateTime(finding.time, Format::DateStyle::none, Format::TimeStyle::standard),
                           cellText(finding.summary)}
            .join(QStringLiteral(", "));
    // Time of day only, with no date.
    case timeRole: return Format::dateTime(finding.time, Format::DateStyle::none, Format::TimeStyle::standard);
    case summaryRole:
    // The tooltip holds the whole summary, which the row may cut after two lines.
    case Qt::ToolTipRole: return cellText(finding.summary);
    default: return {};
    }
}

// Wraps text into at most the given number of lines of the given pixel width. When text goes on
// past the last line, that line takes all the rest, with blanks collapsed by simplified(), elided
// at the right to fit. Earlier lines are trimmed of the blanks the wrap leaves at their ends.
// Empty text, a width of 0 or less, or a line count of 0 or less gives no lines.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int lines)
{
    QStringList out;
    if (text.isEmpty() || width <= 0) return out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            out << elidedText(QFontMetricsF(font), text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

void LiveFindingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    // Twelve pixels in from each side, two from the top and bottom.
    const QRect area = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const auto severity = Severity(index.data(LiveFindingsModel::severityRole).toInt());
    const QSize badge = SeverityBadgePainter::sizeHint(severity, true);
    const QFont ruleFont = Style::withWeight(Style::callout(), QFont::Medium);
    const QFont timeFont = Style::caption2();
    const QFont summaryFont = Style::monospaced(Style::caption());
    // The first line is as tall as the taller of the badge and the rule font; the badge, time and
    // rule are each centred in it.
    const int firstLine = std::max(badge.height(), QFontMetrics(ruleFont).height());

    SeverityBadgePainter::paint(*painter, QRect(area.left(), area.top(), badge.width(), firstLine), severity, true);
    const QString time = index.data(LiveFindingsModel::timeRole).toString();
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    painter->setFont(timeFont);
    painter->setPen(Style::tertiaryText());
    // The time is right-aligned at its full width; the rule takes what is left.
    painter->drawText(QRect(area.right() - timeWidth, area.top(), timeWidth, firstLine),
                      Qt::AlignVCenter | Qt::AlignRight, time);
    const int ruleLeft = area.left() + badge.width() + 6;
    // The rule starts 6 pixels past the badge and stops 8 short of the time. Its width is 0 if
    // they leave no room, and it is elided to fit.
    const QRect ruleRect(ruleLeft, area.top(), std::max(0, area.right() - timeWidth - 8 - ruleLeft), firstLine);
    painter->setFont(ruleFont);
    painter->setPen(Style::primaryText());
    painter->drawText(ruleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      elidedText(QFontMetricsF(ruleFont), index.data(LiveFindingsModel::ruleRole).toString(),
                                 Qt::ElideRight, ruleRect.width()));

    painter->setFont(summaryFont);
    painter->setPen(Style::secondaryText());
    const int lineHeight = QFontMetrics(summaryFont).height();
    int y = area.top() + firstLine + lineSpacing;
    // Summary lines start lineSpacing below the first line, one summary line height apart.
    for (const QString &line :
         wrappedLines(index.data(LiveFindingsModel::summaryRole).toString(), summaryFont, area.width(), summaryLines)) {
        painter->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    painter->restore();
}

QSize LiveFindingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Sized with the critical badge rather than each row's own, so the height is the same for
    // every row whatever its severity.
    const int firstLine = std::max(SeverityBadgePainter::sizeHint(Severity::critical, true).height(),
                                   QFontMetrics(Style::withWeight(Style::callout(), QFont::Medium)).height());
    const int summary = QFontMetrics(Style::monospaced(Style::caption())).height() * summaryLines;
    // Example: padding of 2 above and below, a first line of 18, spacing of 3 and two 13-pixel
    // summary lines give 4 + 18 + 3 + 26 + 6 = 57. The width follows the view.
    return {option.rect.width(), 2 * verticalPadding + firstLine + lineSpacing + summary + 6};
}

LiveFindingsList::LiveFindingsList(QWidget *parent) : QListView(parent), m_model(new LiveFindingsModel(this))
{
    setModel(m_model);
    setItemDelegate(new LiveFindingDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // Holds because sizeHint ignores the index and gives every row one height.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::NoContextMenu);
}
