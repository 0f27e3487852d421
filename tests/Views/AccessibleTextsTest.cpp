// What assistive technology reads where a screen paints instead of showing text: badge cells give
// the severity's name or "Success"/"Failure", and widgets that paint their own text carry it as
// their accessible name.
#include "Views/Records/BarList.h"
#include "Views/Kit/ElidedLabel.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/StatTile.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Events/EventsTableModel.h"
#include "Views/Findings/FindingsTableModel.h"
#include "Views/Live/LiveFindingsList.h"
#include "Views/Live/LiveRecordsModel.h"
#include "Views/Monitor/AlertTableModel.h"
#include "Views/Network/NetworkTableModel.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLocale>
#include <QTableView>

#include <gtest/gtest.h>

using TestRecords::RecordValue;

namespace {

// Asks Qt's accessibility framework for the widget's interface and returns its Name text, or an
// empty string when there is no interface, so a comparison with a non-empty text fails instead of
// dereferencing null.
QString name(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Reads one role of one cell straight from the model, with no view in between, so the checks see
// exactly what the model hands out.
QVariant role(const QAbstractItemModel &model, int row, int column, int role)
{
    return model.index(row, column).data(role);
}

// The summary is derived from the rule, e.g. rule "Login" gives "Login summary", and every finding
// gets the same fixed time.
Finding finding(Severity severity, const std::string &rule)
{
    Finding f;
    f.rule = rule;
    f.severity = severity;
    f.summary = rule + " summary";
    f.time = 1700000000;
    return f;
}

// Moves the records into a shared immutable vector, the snapshot form the record models below
// take.
RecordSnapshot records(std::vector<AuditRecord> list)
{
    return std::make_shared<const std::vector<AuditRecord>>(std::move(list));
}

TEST(AccessibleTextsTest, SeverityBadgeCellsGiveTheSeverityName)
{
    FindingsTableModel findings;
    // The lowest minimum keeps both the critical and the low finding in the model.
    findings.setMinimum(Severity::info);
    findings.setFindings(std::make_shared<const std::vector<Finding>>(
        std::vector<Finding>{finding(Severity::critical, "Clock"), finding(Severity::low, "Login")}));
    // setFindings derives the rows off the calling thread; reading rowCount before isDeriving
    // turns false could see no rows.
    ASSERT_TRUE(waitUntil([&] { return !findings.isDeriving(); }));
    QStringList names;
    for (int row = 0; row < findings.rowCount(); ++row) {
        names << role(findings, row, FindingsTableModel::severityColumn, Qt::AccessibleTextRole).toString();
        EXPECT_FALSE(role(findings, row, FindingsTableModel::severityColumn, Qt::ToolTipRole).isValid())
            << "a severity badge has no help text";
    }
    // Sorting makes the check independent of the order the model puts the two rows in.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Critical", "Low"}));
    // An invalid value here leaves the view to read the cell's display text.
    EXPECT_FALSE(role(findings, 0, FindingsTableModel::ruleColumn, Qt::AccessibleTextRole).isValid())
        << "text cells read their display text";

    // What a screen reader is handed for the cell.
    QTableView table;
    table.setModel(&findings);
    // The view's accessibility interface turns the model's AccessibleTextRole into the cell's
    // Name; this checks that whole path, not only the model.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->tableInterface(), nullptr);
    // cellAt takes view coordinates; the view is not sorted, so cell (0, column) is model row 0.
    QAccessibleInterface *cell = accessible->tableInterface()->cellAt(0, FindingsTableModel::severityColumn);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name),
              role(findings, 0, FindingsTableModel::severityColumn, Qt::AccessibleTextRole));

    MonitorAlert high;
    high.kind = MonitorAlert::Kind::finding;
    high.severityRaw = 7; // out of range: shown as high
    MonitorAlert monitor;
    monitor.kind = MonitorAlert::Kind::monitor;
    AlertTableModel alerts;
    alerts.setRows({high, monitor});
    // A raw severity past the known values is named like a high one.
    EXPECT_EQ(role(alerts, 0, AlertTableModel::severityColumn, Qt::AccessibleTextRole), "High");
    // Monitor alerts carry a plain text label in the display role, so there is no accessible text
    // to check.
    EXPECT_EQ(role(alerts, 1, AlertTableModel::severityColumn, Qt::DisplayRole), "Monitor") << "a label, not a badge";

    LiveFindingsModel live;
    live.setFindings({finding(Severity::medium, "Keychain access")});
    // The live list has one column whose accessible text starts with the severity name and the
    // rule; only that prefix is compared, since what follows is not fixed here.
    EXPECT_TRUE(role(live, 0, 0, Qt::AccessibleTextRole).toString().startsWith("Medium, Keychain access, "));
}

TEST(AccessibleTextsTest, ResultBadgeCellsSaySuccessOrFailureAndGiveItAsHelp)
{
    // The default locale is fixed so locale-formatted text in the display roles is the same on
    // every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Two records that differ only in that the second one failed.
    const RecordSnapshot snapshot = records({RecordValue(32, 10).subject(501, 501).socket("10.0.0.1:443"),
                                             RecordValue(32, 11).subject(501, 501).socket("10.0.0.2:443").failed(13)});
    EventsTableModel events;
    events.setFiltered(RecordSelection(snapshot));
    EXPECT_EQ(role(events, 0, EventsTableModel::resultColumn, Qt::AccessibleTextRole), "Success");
    // The failed record's display role holds the caption drawn beside the badge, so its accessible
    // text is "Failure, " followed by that caption.
    EXPECT_EQ(role(events, 1, EventsTableModel::resultColumn, Qt::AccessibleTextRole),
              "Failure, " + role(events, 1, EventsTableModel::resultColumn, Qt::DisplayRole).toString())
        << "the painted badge, then the caption beside it";
    EXPECT_EQ(role(events, 1, EventsTableModel::resultColumn, Qt::ToolTipRole), "Failure");

    NetworkTableModel network;
    // The network rows are built from the same two records, with the remaining arguments given
    // neutral values.
    network.setTable(std::make_shared<const NetworkRows::Table>(NetworkRows::table(snapshot, false, "", {})));
    LiveRecordsModel live;
    live.reset(snapshot, LiveFilter{});
    // Pairs each model with its result column and the row holding the successful record; the
    // failed record is the other of rows 0 and 1.
    struct Case {
        const char *name;
        const QAbstractItemModel &model;
        int column;
        int successRow;
    };
    const Case cases[] = {{"network", network, NetworkTableModel::resultColumn, 0},
                          {"live, newest first", live, LiveRecordsModel::resultColumn, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(role(c.model, c.successRow, c.column, Qt::AccessibleTextRole), "Success") << c.name;
        EXPECT_EQ(role(c.model, 1 - c.successRow, c.column, Qt::AccessibleTextRole), "Failure") << c.name;
        EXPECT_EQ(role(c.model, c.successRow, c.column, Qt::ToolTipRole), "Success") << c.name;
        EXPECT_EQ(role(c.model, 1 - c.successRow, c.column, Qt::ToolTipRole), "Failure") << c.name;
    }
}

TEST(AccessibleTextsTest, WidgetsThatPaintTheirTextAreNamedByIt)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StatTile tile(QStringLiteral("Records"), QStringLiteral("2,579"), QStringLiteral("1 trail file(s)"),
                  QStringLiteral("doc.text.magnifyingglass"), Style::Tone::fixed(Qt::blue));
    // The name joins title, value and detail with ", ".
    EXPECT_EQ(name(&tile), "Records, 2,579, 1 trail file(s)");
    tile.setValue(QStringLiteral("2,580"));
    tile.setDetail(QString());
    EXPECT_EQ(name(&tile), "Records, 2,580") << "no detail, no trailing separator";

    // One bar with a count of 1234; its row's name is the label, then the count in the US locale's
    // grouping, "1,234".
    BarList list({{"/usr/bin/curl", "curl", 1234}}, Style::Tone::fixed(Qt::red));
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(name(list.rows()[0]), "curl, 1,234");

    SeverityBadge badge(Severity::high);
    EXPECT_EQ(name(&badge), "High");
    SeverityBadge compact(Severity::critical, true);
    EXPECT_EQ(name(&compact), "Critical") << "the compact badge paints no title, but has one";
    ResultBadge success(true), failure(false);
    EXPECT_EQ(name(&success), "Success");
    EXPECT_EQ(name(&failure), "Failure");

    const QString path = QStringLiteral("/Users/orvik/Library/Application Support/com.example.agent/settings.plist");
    ElidedLabel label(path);
    // At 60 pixels wide the long path cannot fit, so the label shows an elided text.
    label.resize(60, 20);
    ASSERT_NE(label.shownText(), path) << "elided on screen";
    EXPECT_EQ(name(&label), path) << "the full text, not the elided one";

    WrappedText wrapped(path);
    EXPECT_EQ(name(&wrapped), path);
    ShrinkingLabel value(QStringLiteral("12,345"));
    EXPECT_EQ(name(&value), "12,345");
}

} // namespace
