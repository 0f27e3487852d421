/*
 * Checks the alert detail panel for finding alerts and for monitor alerts. findingAlert builds one
 * finding with a technique and evidence, and each test varies its kind, severity or technique. The
 * panel is then checked through its accessors and child widgets: the title, badge, key-value
 * facts, technique link and copy actions.
 */
#include "Views/Monitor/AlertDetail.h"

#include "Views/Records/KeyValueRow.h"
#include "Views/Records/SeverityBadge.h"
#include "support/ShownTexts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

MonitorAlert findingAlert()
{
    MonitorAlert a;
    // The id is random on each call; the raw severity 4 is expected to show as critical.
    a.id = Uuid::random();
    a.kind = MonitorAlert::Kind::finding;
    a.eventTime = 1700000000;
    a.raisedAt = 1700000005;
    a.severityRaw = 4;
    a.rule = "Sudo abuse";
    a.category = "Privilege Escalation";
    a.technique = "T1548.003";
    a.summary = "sudo -s by orvik";
    a.explanation = "An interactive root shell.";
    a.user = "orvik";
    a.evidence = {"header, one\nsubject, orvik", "header, two"};
    return a;
}

QStringList keyValues(const AlertDetail &detail)
{
    // Collects every text shown in every KeyValueRow, so a test can check that a fact is present
    // without knowing its row.
    QStringList out;
    for (const KeyValueRow *row : detail.findChildren<KeyValueRow *>()) out << shownTexts(row);
    return out;
}

TEST(AlertDetail, FindingAlertWithTechniqueAndEvidence)
{
    // The US English locale fixes the date formatting that the fact texts are compared against.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const AlertDetail detail(findingAlert());
    EXPECT_EQ(detail.titleLabel()->text(), "Sudo abuse");
    ASSERT_TRUE(detail.findChild<SeverityBadge *>());
    EXPECT_EQ(detail.findChild<SeverityBadge *>()->severity(), Severity::critical);
    ASSERT_TRUE(qobject_cast<QTextEdit *>(detail.summaryBox()));
    EXPECT_EQ(qobject_cast<QTextEdit *>(detail.summaryBox())->toPlainText(), "sudo -s by orvik");
    const QStringList facts = keyValues(detail);
    EXPECT_TRUE(facts.contains("Nov 14, 2023, 10:13:20 PM")) << facts.join('|').toStdString();
    EXPECT_TRUE(facts.contains("Nov 14, 2023, 10:13:25 PM"));
    EXPECT_TRUE(facts.contains("Privilege Escalation"));
    ASSERT_TRUE(detail.techniqueLink());
    // The part of the technique after the dot becomes its own path segment in the link.
    EXPECT_TRUE(detail.techniqueLink()->text().contains("https://attack.mitre.org/techniques/T1548/003/"));
    EXPECT_TRUE(detail.techniqueLink()->text().contains(">T1548.003<"));
    ASSERT_TRUE(detail.evidenceHeader());
    EXPECT_EQ(detail.evidenceHeader()->text(), "Evidence (2 records)");

    detail.copySummaryAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo -s by orvik"); // the summary alone
    detail.copyEvidenceButton()->click();
    // Copy Evidence joins the records with a blank line, the same way evidenceText does.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "header, one\nsubject, orvik\n\nheader, two");
}

TEST(AlertDetail, MonitorAndTestAlertsHaveNoTechniqueOrEvidence)
{
    MonitorAlert a = findingAlert();
    a.kind = MonitorAlert::Kind::monitor;
    a.rule = "Test alert";
    a.category = "Monitor";
    a.technique.reset();
    a.evidence.clear();
    a.user = "tester";
    const AlertDetail detail(a);
    // A monitor alert shows a kind label instead of a severity badge and has no technique link,
    // evidence header or copy button.
    EXPECT_FALSE(detail.findChild<SeverityBadge *>());
    EXPECT_EQ(detail.findChild<QLabel *>("kindLabel")->text(), "Monitor event");
    EXPECT_FALSE(detail.techniqueLink());
    EXPECT_FALSE(detail.evidenceHeader());
    EXPECT_FALSE(detail.copyEvidenceButton());
    EXPECT_TRUE(keyValues(detail).contains("tester"));
    EXPECT_TRUE(keyValues(detail).contains("Monitor"));
}

TEST(AlertDetail, TitlesAndOddSeverity)
{
    EXPECT_EQ(evidenceTitle(1), "Evidence (1 record)");
    EXPECT_EQ(evidenceTitle(5), "Evidence (5 records)");
    EXPECT_EQ(evidenceText({"a", "b\nc"}), "a\n\nb\nc");
    MonitorAlert a = findingAlert();
    // An out-of-range raw severity of 42 falls back to high, and a technique without a dot gives a
    // link with a single path segment.
    a.severityRaw = 42;
    a.technique = "T1110";
    const AlertDetail detail(a);
    EXPECT_EQ(detail.findChild<SeverityBadge *>()->severity(), Severity::high);
    EXPECT_TRUE(detail.techniqueLink()->text().contains("https://attack.mitre.org/techniques/T1110/"));
}

} // namespace
