// The rule, ATT&CK, user and summary columns the findings table and the alert history share read the
// same words the same way, an alert's megabyte of summary cut as a finding's is.
#include "Views/Records/CellText.h"
#include "Views/Findings/FindingsTableModel.h"
#include "Views/Monitor/AlertTableModel.h"

#include "support/QtTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A mebibyte of 'x' between "ssh " and " end" forces both tables to shorten the summary to
// cellTextLimit.
const std::string longSummary = "ssh " + std::string(1 << 20, 'x') + " end";

TEST(FindingColumnsTest, FindingsAndAlertsShowTheirSharedColumnsAlike)
{
    FindingsTableModel findings;
    findings.setFindings(
        std::make_shared<const std::vector<Finding>>(std::vector<Finding>{{.id = Uuid::random(),
                                                                           .rule = "Brute force",
                                                                           .category = "Credential Access",
                                                                           .technique = "T1110",
                                                                           .time = 1700000000,
                                                                           .summary = longSummary,
                                                                           .explanation = {},
                                                                           .recordIDs = {},
                                                                           .user = "orvik \u2192 root",
                                                                           .severity = Severity::high}}));
    // The findings model derives its rows in the background, and the cells are only read once the
    // one row is there.
    ASSERT_TRUE(waitUntil([&] { return !findings.isDeriving() && findings.rowCount() == 1; }));

    MonitorAlert alert;
    alert.rule = "Brute force";
    alert.technique = "T1110";
    alert.summary = longSummary;
    alert.user = "orvik \u2192 root";
    AlertTableModel alerts;
    // The alert model's row is read right after setRows, with no wait.
    alerts.setRows({alert});

    struct Case {
        int finding;
        int alert;
        const char *title;
        bool sameFont; // the rule's weight is each table's own: medium, or semibold while an alert is new
    } cases[] = {
        {FindingsTableModel::ruleColumn, AlertTableModel::ruleColumn, "Rule", false},
        {FindingsTableModel::techniqueColumn, AlertTableModel::techniqueColumn, "ATT&CK", true},
        {FindingsTableModel::userColumn, AlertTableModel::userColumn, "User", true},
        {FindingsTableModel::summaryColumn, AlertTableModel::summaryColumn, "Summary", true},
    };
    // A default QFont is given to both tables, so their ideal widths are measured alike.
    const QFont font;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(findings.headerData(c.finding, Qt::Horizontal).toString(), c.title);
        EXPECT_EQ(alerts.headerData(c.alert, Qt::Horizontal).toString(), c.title);
        // Both the display text and the tooltip must match across the tables and stay within
        // cellTextLimit.
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QVariant shown = findings.index(0, c.finding).data(role);
            EXPECT_EQ(shown, alerts.index(0, c.alert).data(role)) << role;
            EXPECT_LE(shown.toString().size(), cellTextLimit) << role;
        }
        // The same delegate and the same ideal width keep the shared columns looking alike in both
        // tables.
        EXPECT_EQ(findings.columnEntries()[size_t(c.finding)].delegate,
                  alerts.columnEntries()[size_t(c.alert)].delegate);
        EXPECT_EQ(findings.columnWidths(font)[size_t(c.finding)].ideal,
                  alerts.columnWidths(font)[size_t(c.alert)].ideal);
        if (c.sameFont) {
            EXPECT_EQ(findings.index(0, c.finding).data(Qt::FontRole), alerts.index(0, c.alert).data(Qt::FontRole));
        }
    }
    const QString summary = alerts.index(0, AlertTableModel::summaryColumn).data().toString();
    // The shortened summary keeps both its start and its end, so the cut falls in the middle.
    EXPECT_TRUE(summary.startsWith("ssh xxx") && summary.endsWith("xxx end")) << "cut in the middle";
}

} // namespace
