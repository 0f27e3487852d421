/*
 * Builds the widget for one alert in a list: a symbol, the rule with its time, the summary, and a
 * dot while the alert is unacknowledged. The summary's full text is kept in m_summaryText.
 * elideSummary re-fits it on construction and on every resize: to one line in compact rows and to
 * about two lines otherwise. alertIcon and alertRowTime are free helpers that also serve callers
 * outside this widget.
 */
#include "Views/Monitor/AlertRow.h"

#include "Views/Kit/Elision.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Shapes.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {

constexpr int iconWidth = 16;
constexpr int dotSize = 6;

// A 12-hour locale gives "h:mm AP", otherwise "HH:mm". Non-compact rows prefix the month and day.
QString timePattern(bool compact)
{
    const bool twelveHour = Format::usesTwelveHourClock();
    const QString time = twelveHour ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm");
    return compact ? time : QStringLiteral("MMM d, ") + time;
}

} // namespace

AlertIcon alertIcon(const MonitorAlert &alert)
{
    // Monitor alerts have no severity to draw from, so they get the bolt symbol in secondary text.
    if (alert.kind == MonitorAlert::Kind::monitor) return {Symbol::boltHorizontalCircle, Style::Role::secondaryText};
    const SeverityStyle style = severityStyle(alert.severity());
    return {style.symbol, style.tone};
}

QString alertRowTime(double raisedAt, bool compact)
{
    return Format::pattern(raisedAt, timePattern(compact));
}

AlertRow::AlertRow(const MonitorAlert &alert, bool compact, QWidget *parent)
    : QWidget(parent), m_summaryText(QString::fromStdString(alert.summary)), m_summaryLines(compact ? 1 : 2)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const AlertIcon icon = alertIcon(alert);
    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("alertIcon"));
    setSymbol(iconLabel, icon.symbol, iconWidth, icon.tone);
    iconLabel->setFixedWidth(iconWidth);
    row->addWidget(iconLabel, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *top = new QHBoxLayout;
    m_rule = new QLabel(QString::fromStdString(alert.rule), this);
    m_rule->setTextFormat(Qt::PlainText);
    // Unacknowledged alerts have their rule shown in semibold; acknowledged ones use the plain
    // callout font.
    Style::setTextStyle(m_rule, alert.acknowledged ? Style::callout() : Style::semibold(Style::callout()));
    top->addWidget(m_rule, 1);
    auto *time = new QLabel(alertRowTime(alert.raisedAt, compact), this);
    Style::setTextStyle(time, Style::caption2(), Style::Role::tertiaryText);
    top->addWidget(time);
    column->addLayout(top);
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setToolTip(m_summaryText);
    Style::setTextStyle(m_summary, Style::monospaced(Style::caption()), Style::Role::secondaryText);
    m_summary->setMinimumWidth(40);
    // Ignored horizontally, so a long summary never widens the row. The layout sets the width, and
    // elideSummary fits the text to it.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_summary);
    row->addLayout(column, 1);

    if (!alert.acknowledged) {
        m_dot = new QLabel(this);
        m_dot->setObjectName(QStringLiteral("unacknowledgedDot"));
        constexpr int dotTop = 5; // below the row's top
        // The pixmap carries a dotTop offset inside it, which is why the label is dotTop + dotSize
        // tall.
        Style::keepStyled(m_dot, "dot", [dot = m_dot] { dot->setPixmap(dotPixmap(Style::accent(), dotSize, dotTop)); });
        m_dot->setFixedSize(dotSize, dotTop + dotSize);
        row->addWidget(m_dot, 0, Qt::AlignTop);
    }
    // Fits the text once at construction; resizeEvent does it again whenever the width changes.
    elideSummary();
}

void AlertRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideSummary();
}

void AlertRow::elideSummary()
{
    const QFontMetrics metrics(m_summary->font());
    // Before the first layout the label may have no width, so at least 40 px is assumed, matching
    // its minimum width.
    const int width = std::max(40, m_summary->width());
    if (m_summaryLines == 1) {
        m_summary->setText(elidedText(QFontMetricsF(m_summary->font()), m_summaryText, Qt::ElideMiddle, width));
        return;
    }
    // Two lines: the whole text when it fits, else its start and end around an ellipsis.
    m_summary->setWordWrap(true);
    // The budget is two lines' width minus four average characters, leaving slack for the word
    // wrap. For example, a width of 200 with 6 px characters allows 400 − 24 = 376 px of text.
    m_summary->setText(metrics.elidedText(m_summaryText, Qt::ElideMiddle, width * 2 - metrics.averageCharWidth() * 4));
}
