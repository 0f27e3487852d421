/*
 * Builds the Findings screen's inspector pane for one finding, top to bottom in the order the
 * widgets are added: severity badge, rule title, copyable summary, explanation, a column of facts,
 * the drill-down button and the evidence rows. Two helpers build the ATT&CK fact and each evidence
 * row; the constructor fills the members that the accessors expose: the summary box, the button,
 * the technique link and the ids that got a row. Evidence records are read from the store while
 * the pane is built. The button's handler keeps only the store and copied ids, so it does not
 * depend on the pane. finish is called only after every widget is in the column.
 */
#include "Views/Findings/FindingDetail.h"

#include "Engine/Analysis/DisplayKeys.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/Kit/LinkLabel.h"
#include "Views/Records/AttackLink.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Records/CellText.h"
#include "Views/Records/TextBox.h"
#include "Views/Kit/WrappedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// padding and itemSpacing go to DetailPane; keyWidth is the fixed width of the ATT&CK key, and
// evidenceSummaryLines caps each evidence summary.
constexpr int padding = 16;
constexpr int itemSpacing = 14;
constexpr int factSpacing = 4;
constexpr int keyWidth = 118;
constexpr int keyValueSpacing = 10;
constexpr int evidenceSpacing = 6;
constexpr int evidenceLineSpacing = 1;
constexpr int evidenceSummaryLines = 2;

// Plain text keeps markup-like characters in a finding's text from being read as rich text; the
// label wraps and can be selected but not edited.
QLabel *selectableLabel(const QString &text, const QFont &font, const Style::Tone &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(label, font, color);
    return label;
}

// The ATT&CK fact: laid out as a key and value row, with a link for its value.
QWidget *techniqueRow(const QString &technique, QLabel **link, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(keyValueSpacing);
    // A fixed width with right alignment keeps the value starting at the same offset however long
    // the key text is.
    auto *key = new QLabel(QStringLiteral("ATT&CK"), row);
    key->setTextFormat(Qt::PlainText);
    key->setFixedWidth(keyWidth);
    key->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Style::setTextStyle(key, Style::callout(), Style::Role::secondaryText);
    layout->addWidget(key, 0, Qt::AlignTop);
    // When no valid URL can be made, the value is a plain label with the same text, and nothing
    // can be clicked.
    const QUrl url = attackTechniqueURL(technique);
    QLabel *value = nullptr;
    if (url.isValid()) {
        auto *label = new LinkLabel(row);
        label->setLink(url, technique);
        // Using the label as the connection's context drops the connection when the label is
        // destroyed.
        QObject::connect(label, &QLabel::linkActivated, label,
                         [label](const QString &href) { Actions::openWebLink(QUrl(href), label); });
        value = label;
    } else {
        value = new QLabel(row);
        value->setTextFormat(Qt::PlainText);
        value->setText(technique);
    }
    // Both branches get the same object name and monospaced style, so the value can be found and
    // looks alike whether or not it links.
    value->setObjectName("techniqueLink");
    Style::setTextStyle(value, Style::monospaced(Style::callout()));
    layout->addWidget(value, 1, Qt::AlignTop);
    *link = value;
    return row;
}

// One record: a result badge, then a column with the event label, the clipped detail text and the
// time of day without a date.
QWidget *evidenceRow(const AuditRecord &record, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName("evidenceRow");
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(evidenceSpacing);
    // The badge is given true exactly when the record's return status is zero.
    layout->addWidget(new ResultBadge(record.returnStatus == 0, row), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(evidenceLineSpacing);
    column->addWidget(selectableLabel(QString::fromStdString(DisplayKeys::eventLabel(record)),
                                      Style::withWeight(Style::callout(), QFont::Medium), {}, row));
    // Two lines at most: a cell's worth of the text is more than they show.
    auto *summary = new WrappedText(cellText(detailText(record)), row);
    summary->setObjectName("evidenceSummary");
    summary->setMaximumLines(evidenceSummaryLines);
    Style::setTextStyle(summary, Style::monospaced(Style::caption()), Style::Role::secondaryText);
    column->addWidget(summary);
    column->addWidget(
        selectableLabel(Format::dateTime(record.time, Format::DateStyle::none, Format::TimeStyle::standard),
                        Style::caption2(), Style::Role::tertiaryText, row));
    layout->addLayout(column, 1);
    return row;
}

} // namespace

FindingDetail::FindingDetail(AuditStore &store, const Finding &finding, QWidget *parent)
    : DetailPane("findingDetail", padding, itemSpacing, parent), m_finding(finding)
{
    setAccessibleName(QStringLiteral("Finding details"));
    QWidget *content = this->content();
    QVBoxLayout *column = this->column();

    column->addWidget(new SeverityBadge(finding.severity, false, content), 0, Qt::AlignLeft);
    QLabel *rule = selectableLabel(QString::fromUtf8(finding.rule.str()), Style::semibold(Style::title2()), {}, content);
    rule->setObjectName("ruleTitle");
    column->addWidget(rule);
    // The summary is copied into a std::string so that LongText owns its own text.
    m_summary = new TextBox(LongText::of(std::string(finding.summary)), QStringLiteral("Copy Summary"), content);
    m_summary->setObjectName("summaryBox");
    column->addWidget(m_summary);
    column->addWidget(selectableLabel(QString::fromUtf8(finding.explanation.str()), Style::body(),
                                      Style::Role::secondaryText, content));

    auto *facts = new QVBoxLayout;
    facts->setSpacing(factSpacing);
    facts->addWidget(
        new KeyValueRow(QStringLiteral("When"),
                        Format::dateTime(finding.time, Format::DateStyle::abbreviated, Format::TimeStyle::standard),
                        false, content));
    facts->addWidget(new KeyValueRow(QStringLiteral("User"), QString::fromStdString(finding.user), false, content));
    facts->addWidget(
        new KeyValueRow(QStringLiteral("Tactic"), QString::fromUtf8(finding.category.str()), false, content));
    // Without a technique there is no ATT&CK row, and techniqueLink() returns null.
    if (!finding.technique.empty())
        facts->addWidget(techniqueRow(QString::fromUtf8(finding.technique.str()), &m_techniqueLink, content));
    // This counts every record id, even those the evidence list below leaves out because of the
    // limit or because the store has no such record.
    facts->addWidget(new KeyValueRow(QStringLiteral("Evidence"),
                                     Format::count(int64_t(finding.recordIDs.size())) + QStringLiteral(" record(s)"),
                                     false, content));
    column->addLayout(facts);

    m_showRecords = new QPushButton(QStringLiteral("Show Records in Events"), content);
    m_showRecords->setObjectName("showRecordsInEvents");
    setSymbol(m_showRecords, Symbol::arrowRightCircle);
    m_showRecords->setDefault(true);
    // It switches to the Events screen, which replaces the one holding this pane: it holds the
    // store and its own copies, not the pane.
    connect(m_showRecords, &QPushButton::clicked, this,
            [target = &store, ids = finding.recordIDs.toVector(), rule = std::string(finding.rule)] {
                target->showRecords(ids, rule);
            });
    column->addWidget(m_showRecords, 0, Qt::AlignLeft);

    // The heading depends only on there being ids, so it can stand with no rows under it if the
    // store finds none of them.
    if (!finding.recordIDs.empty()) {
        auto *heading = new QLabel(QStringLiteral("Evidence"), content);
        Style::setTextStyle(heading, Style::headline());
        column->addWidget(heading);
        // Only the first evidenceLimit ids are tried. For example, with 30 ids, 12 are looked up;
        // if 2 of those are missing, 10 rows are added and m_evidenceShown holds those 10 ids in
        // order.
        const size_t listed = std::min<size_t>(finding.recordIDs.size(), evidenceLimit);
        for (size_t i = 0; i < listed; ++i) {
            const int64_t id = finding.recordIDs[i];
            const std::optional<AuditRecord> record = store.record(id);
            if (!record) continue;
            column->addWidget(evidenceRow(*record, content));
            m_evidenceShown.push_back(id);
        }
    }
    finish();
}
