/*
 * Maps each severity to a title, a symbol and a tone. From that mapping it measures and paints
 * capsule-shaped severity badges, used both by the painter functions called from delegates and by
 * the SeverityBadge widget. The result badge maps success to a symbol, colour and tooltip, either
 * painted as an icon or set on a QLabel.
 */
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QPainter>

namespace {
constexpr int badgeSpacing = 4;
constexpr int paddingWide = 7;
constexpr int paddingCompact = 4;
constexpr int paddingVertical = 2;
constexpr double fillOpacity = 0.14;

QFont badgeFont()
{
    return Style::semibold(Style::caption());
}
int glyphSize()
{
    // The glyph is as tall as one line of the badge font, so the icon matches the title's height.
    return QFontMetrics(badgeFont()).height();
}
} // namespace

QColor mediumSeverityColor()
{
    return QColor::fromRgbF(0.86f, 0.62f, 0.0f, 1.0f);
}

SeverityStyle severityStyle(Severity severity)
{
    using Style::Role;
    switch (severity) {
    case Severity::info: return {"Info", Symbol::infoCircle, Role::secondaryText};
    case Severity::low: return {"Low", Symbol::exclamationMarkCircle, Style::Tone::fixed(Style::blue())};
    case Severity::medium:
        return {"Medium", Symbol::exclamationMarkTriangle, Style::Tone::fixed(mediumSeverityColor())};
    case Severity::high: return {"High", Symbol::exclamationMarkTriangleFill, Style::Tone::fixed(Style::orange())};
    case Severity::critical: return {"Critical", Symbol::flameFill, Style::Tone::fixed(Style::red())};
    }
    // Reached only for values outside the listed severities, which are drawn as Info.
    return {"Info", Symbol::infoCircle, Role::secondaryText};
}

namespace SeverityBadgePainter {

QSize sizeHint(Severity severity, bool compact)
{
    const QFontMetrics metrics(badgeFont());
    // A wide badge adds spacing and the title width. With a 14-pixel glyph and a 30-pixel title,
    // the width is 14 + 14 + 4 + 30 = 62; the compact form has no spacing and no title, so it is 8
    // + 14 = 22.
    int width = (compact ? paddingCompact : paddingWide) * 2 + glyphSize();
    if (!compact) width += badgeSpacing + metrics.horizontalAdvance(severityStyle(severity).title);
    return {width, metrics.height() + 2 * paddingVertical};
}

void paint(QPainter &painter, const QRect &rect, Severity severity, bool compact, const QColor &backdrop)
{
    const SeverityStyle style = severityStyle(severity);
    const QSize size = sizeHint(severity, compact);
    // The badge is left-aligned, centred vertically, and clipped to the width of the given rect.
    const QRect badge(rect.left(), rect.top() + (rect.height() - size.height()) / 2,
                      std::min(size.width(), rect.width()), size.height());
    // An opaque backdrop is painted first, so the 14% tint on top of it does not show the
    // selection colour through.
    if (backdrop.isValid()) Style::paintCapsule(painter, badge, backdrop);
    Style::paintCapsule(painter, badge, Style::withOpacity(style.tone.color(), fillOpacity));
    const int padding = compact ? paddingCompact : paddingWide;
    const int glyph = glyphSize();
    const QRect icon(badge.left() + padding, badge.top() + (badge.height() - glyph) / 2, glyph, glyph);
    symbolIcon(style.symbol, style.tone).paint(&painter, icon);
    // The compact form shows only the icon.
    if (compact) return;
    painter.save();
    painter.setFont(badgeFont());
    // The title in the severity's hue, as dark (or light) as it must be to read on its capsule.
    painter.setPen(Style::ink(style.tone.color(), fillOpacity));
    // The text area starts after the icon and the spacing and runs to the badge's right edge.
    const QRect text(icon.right() + 1 + badgeSpacing, badge.top(), badge.right() - icon.right() - badgeSpacing,
                     badge.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, style.title);
    painter.restore();
}

} // namespace SeverityBadgePainter

SeverityBadge::SeverityBadge(Severity severity, bool compact, QWidget *parent)
    : QWidget(parent), m_severity(severity), m_compact(compact)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty("symbol", severityStyle(severity).symbol);
    setAccessibleName(severityStyle(severity).title);
}

void SeverityBadge::setSeverity(Severity severity)
{
    if (severity == m_severity) return;
    m_severity = severity;
    setProperty("symbol", severityStyle(severity).symbol);
    setAccessibleName(severityStyle(severity).title);
    // A new title changes the width, so the layout is asked to query the size again.
    updateGeometry();
    update();
}

QString SeverityBadge::text() const
{
    return m_compact ? QString() : severityStyle(m_severity).title;
}

QSize SeverityBadge::sizeHint() const
{
    return SeverityBadgePainter::sizeHint(m_severity, m_compact);
}

void SeverityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SeverityBadgePainter::paint(painter, rect(), m_severity, m_compact);
}

namespace ResultBadgePainter {

QString symbol(bool success)
{
    return success ? Symbol::checkmarkCircleFill : Symbol::xmarkOctagonFill;
}
QString toolTip(bool success)
{
    return success ? "Success" : "Failure";
}
QColor color(bool success)
{
    return success ? Style::green() : Style::red();
}
int iconSize()
{
    return QFontMetrics(Style::body()).height();
}

void paint(QPainter &painter, const QRect &rect, bool success, Qt::Alignment alignment, bool selected)
{
    symbolIcon(symbol(success), Style::Tone::fixed(color(success)))
        .paint(&painter, rect, alignment, selected ? QIcon::Selected : QIcon::Normal);
}

} // namespace ResultBadgePainter

// m_success starts as the opposite of the requested value, so setSuccess does not return early and
// the symbol and tooltip are set on the first call.
ResultBadge::ResultBadge(bool success, QWidget *parent) : QLabel(parent), m_success(!success)
{
    setAlignment(Qt::AlignCenter);
    setSuccess(success);
}

void ResultBadge::setSuccess(bool success)
{
    if (success == m_success) return;
    m_success = success;
    setSymbol(this, ResultBadgePainter::symbol(success), ResultBadgePainter::iconSize(),
              Style::Tone::fixed(ResultBadgePainter::color(success)));
    setToolTip(ResultBadgePainter::toolTip(success));
    setAccessibleName(ResultBadgePainter::toolTip(success));
}
