/*
 * Checks the Markdown findings report from end to end. findingsReport takes findings, per-source
 * record counts, a trail time span and a generation time, and its output is compared with a
 * hand-written file and with exact layout strings. markdownCell and inlineCode keep every cell and
 * code span on one row, and mediumDateTime formats dates as month, day, year and a 12-hour clock.
 * exportFindings must write the report to a path, or throw ExportError when it cannot. The helpers
 * build findings and spans so that each case states only what it varies.
 */
#include "Engine/Export/FindingsReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Exporter::ReportSource;

std::string readFile(const fs::path &path)
{
    // Binary mode keeps CR and LF bytes as they are, so line endings in the expected file are
    // compared byte for byte. If the file cannot be opened, nothing is inserted and the result is
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each finding gets a fresh random id. A nullopt technique leaves f.technique untouched, and the
// report then shows an empty ATT&CK cell, as the Layout cases expect.
Finding finding(double time, Severity severity, std::string rule, std::optional<std::string> technique,
                std::string user, std::string summary)
{
    Finding f;
    f.id = Uuid::random();
    f.time = time;
    f.severity = severity;
    f.rule = std::move(rule);
    if (technique) f.technique = *technique;
    f.user = std::move(user);
    f.summary = std::move(summary);
    return f;
}

// This is the timeline heading and its empty table header, which every Layout case shares. The
// leading newline separates it from the severity table before it.
const std::string timelineHeader =
    "\n## Timeline\n\n| Time | Severity | Rule | ATT&CK | User | Summary |\n|---|---|---|---|---|---|\n";

// Only first and last are set. The Layout cases show that a span line appears only when both are
// present.
TrailStats span(std::optional<double> first, std::optional<double> last)
{
    TrailStats stats;
    stats.first = first;
    stats.last = last;
    return stats;
}

// Dates as plain seconds, so the layout cases read without clock arithmetic.
std::string seconds(double time)
{
    // The cast truncates toward zero, so 1709647629.9 would print as 1709647629. Passing this as
    // the formatter makes the expected rows read 6, 7 and 8.
    return std::to_string(static_cast<long long>(time));
}

TEST(FindingsReport, MatchesTheHandWrittenFile)
{
    // The three findings put bars and line breaks into the rule, user and summary, leave one
    // technique missing, and give two high findings the same time. Escaping, sorting and tie order
    // are therefore all checked against one file.
    const std::vector<Finding> findings = {
        finding(1709647629.125, Severity::high, "Privilege escalation via sudo", "T1548.003", "orvik \u2192 root",
                "sudo sh -c echo a|b"),
        finding(1709647600, Severity::low, "Login | local", std::nullopt, "a|b\nc", "line1\r\nline2|x"),
        finding(1709647629.125, Severity::high, "Second at same time", "T1059", "root", "plain"),
    };
    // Each source pairs a name with a record count. The report shows the name as a code span
    // followed by the count in parentheses.
    const std::vector<ReportSource> sources = {{"20240305.trail", 3}, {"Live capture 14:05", 1}};
    // getenv returns null when the variable is unset, and the data folder then falls back to
    // tests/data relative to the working directory.
    const char *root = std::getenv("QUILLMARSH_TEST_DATA");
    const std::string expected = readFile(fs::path(root ? root : "tests/data") / "export/findings.md");
    // A missing expected file reads as an empty string. Stopping here keeps that from showing up
    // as a long report diff.
    ASSERT_FALSE(expected.empty());
    // No formatter is passed, so the generation time and both span ends use findingsReport's
    // default time format. This differs from the Layout cases, which pass seconds.
    EXPECT_EQ(Exporter::findingsReport(findings, sources, span(1709647629.125, 1709647631.999), 1709650000), expected);
}

TEST(FindingsReport, Layout)
{
    // Each case gives the report's inputs and its exact expected text. The first and last times
    // are folded into TrailStats by span() in the loop below.
    struct Case {
        const char *name;
        std::vector<Finding> findings;
        std::vector<ReportSource> sources;
        std::optional<double> first, last;
        std::string expected;
    };
    // The "Generated 100" line comes from passing 100 as the generation time together with the
    // seconds formatter.
    const std::string head = "# Quillmarsh findings report\n\nGenerated 100\n\n";
    const std::string severityHeader = "| Severity | Count |\n|---|---|\n";
    // The expected strings fix several rules. A source's count is always followed by "records",
    // even for 1. The span line joins the two formatted times with an arrow. Timeline rows are
    // sorted by time, and equal times keep their input order. Every summary is wrapped as inline
    // code.
    const Case cases[] = {
        {"nothing loaded: sources line keeps its space, tables are headers only",
         {},
         {},
         std::nullopt,
         std::nullopt,
         head + "Sources: \n\n" + severityHeader + timelineHeader},
        {"one record is still 'records', no span without a last time",
         {},
         {{"a", 1}},
         5.0,
         std::nullopt,
         head + "Sources: `a` (1 records)\n\n" + severityHeader + timelineHeader},
        {"span when both times are known",
         {},
         {{"a", 2}},
         5.0,
         9.0,
         head + "Sources: `a` (2 records)\n\nTime span: 5 \u2192 9\n\n" + severityHeader + timelineHeader},
        {"severities from critical down, absent ones skipped, no technique leaves the cell empty",
         {finding(7, Severity::low, "r1", "T1", "u", "s1"),
          finding(8, Severity::critical, "r2", std::nullopt, "u", "s2"),
          finding(6, Severity::low, "r3", "T3", "u", "s3")},
         {},
         std::nullopt,
         std::nullopt,
         head + "Sources: \n\n" + severityHeader + "| Critical | 1 |\n| Low | 2 |\n" + timelineHeader
             + "| 6 | Low | r3 | T3 | u | `s3` |\n| 7 | Low | r1 | T1 | u | `s1` |\n| 8 | Critical | r2 |  | u | `s2` |\n"},
        {"equal times keep input order",
         {finding(3, Severity::info, "b", "T", "u", "x"), finding(3, Severity::medium, "a", "T", "u", "y")},
         {},
         std::nullopt,
         std::nullopt,
         head + "Sources: \n\n" + severityHeader + "| Medium | 1 |\n| Info | 1 |\n" + timelineHeader
             + "| 3 | Info | b | T | u | `x` |\n| 3 | Medium | a | T | u | `y` |\n"},
    };
    // The case name is streamed into the failure message, so a mismatch names its case.
    for (const Case &c : cases)
        EXPECT_EQ(Exporter::findingsReport(c.findings, c.sources, span(c.first, c.last), 100, seconds), c.expected)
            << c.name;
}

// A file name may hold any byte but "/", a summary whatever a record said: neither may add lines,
// headings or rows to the report, nor end its code span early.
TEST(FindingsReport, CellsAndCodeSpansStayOnOneRow)
{
    // Both formatters share one signature, so a single table can check them through a plain
    // function pointer.
    const auto cell = Exporter::markdownCell;
    const auto code = Exporter::inlineCode;
    struct Case {
        const char *name;
        std::string (*format)(std::string_view);
        const char *text;
        const char *expected;
    };
    // In cells a bar becomes \| and each line break becomes one space, with CR LF counting as one
    // break. In code spans the fence is one backtick longer than the longest run inside: a`b gets
    // two backticks and a``b` gets three. A space pads each side when the text begins or ends with
    // a backtick. Empty text gives just two backticks.
    const Case cases[] = {
        {"bar escaped", cell, "a|b", "a\\|b"},
        {"line feed becomes a space", cell, "a\nb", "a b"},
        {"carriage return becomes a space", cell, "a\rb", "a b"},
        {"CR LF is one line break", cell, "a\r\nb", "a b"},
        {"two breaks, two spaces", cell, "a\n\nb", "a  b"},
        {"other text untouched", cell, "orvik \u2192 root `x`", "orvik \u2192 root `x`"},
        {"plain code", code, "a.bsm", "`a.bsm`"},
        {"line breaks in code become spaces", code, "x\n## Timeline\r\n| 1 |", "`x ## Timeline | 1 |`"},
        {"a backtick inside: a longer fence", code, "a`b", "``a`b``"},
        {"a run of two: a fence of three", code, "a``b`", "``` a``b` ```"},
        {"a backtick at the start is kept off the fence", code, "`a", "`` `a ``"},
        {"empty code", code, "", "``"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.format(c.text), c.expected) << c.name;

    // The summary holds backticks, a bar and a line feed together, so both escapes apply at once.
    // The expected row has a two-backtick fence, a backslash before the bar and a space in place
    // of the line feed.
    const std::vector<Finding> findings = {finding(1, Severity::high, "r", "T", "u", "s`|`\nt")};
    // The source name imitates a Timeline heading followed by a table row. Once flattened, its
    // line feeds become spaces, two of them where the blank line was.
    const std::vector<ReportSource> sources = {{"w\n## Timeline\n\n| Severity |", 1}};
    const std::string report = Exporter::findingsReport(findings, sources, TrailStats(), 100, seconds);
    EXPECT_NE(report.find("Sources: `w ## Timeline  | Severity |` (1 records)\n"), std::string::npos) << report;
    // find and rfind return the same position only when the heading occurs exactly once. A heading
    // injected by the source name would make them differ.
    EXPECT_EQ(report.find("\n## Timeline\n"), report.rfind("\n## Timeline\n")) << "one timeline heading";
    EXPECT_NE(report.find("| 1 | High | r | T | u | ``s`\\|` t`` |\n"), std::string::npos) << report;
}

TEST(FindingsReport, MediumDateTimes)
{
    struct Case {
        const char *name;
        double time;
        const char *expected;
    };
    // The expected strings hold for UTC. For example, 1704067200 is midnight on Jan 1, 2024, and
    // 1709647629 is 50,829 seconds after the start of Mar 5, which gives 2:07:09 PM. The .9
    // fraction is dropped, not rounded.
    const Case cases[] = {
        {"afternoon", 1709647629.9, "Mar 5, 2024 at 2:07:09 PM"},
        {"midnight is 12 AM", 1704067200, "Jan 1, 2024 at 12:00:00 AM"},
        {"noon is 12 PM", 1704110400, "Jan 1, 2024 at 12:00:00 PM"},
        {"last second of the year", 1704067199, "Dec 31, 2023 at 11:59:59 PM"},
    };
    for (const Case &c : cases) EXPECT_EQ(Exporter::mediumDateTime(c.time), c.expected) << c.name;
}

TEST(FindingsReport, ExportWritesTheFileOrThrows)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string. The
    // created folder is removed at the end of the test.
    std::string pattern = (fs::temp_directory_path() / "report-test-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path path = folder / Exporter::findingsReportFileName;
    const std::vector<Finding> findings = {finding(1, Severity::high, "r", "T", "u", "s")};
    const std::vector<ReportSource> sources = {{"a", 1}};
    // The generation argument is left as {}, so only the report's fixed start is checked, not the
    // time printed after "Generated ".
    Exporter::exportFindings(findings, sources, TrailStats(), path.string(), {}, seconds);
    const std::string text = readFile(path);
    // Searching with rfind from position 0 tests that the text starts with the report heading.
    EXPECT_EQ(text.rfind("# Quillmarsh findings report\n\nGenerated ", 0), 0u);
    EXPECT_NE(text.find("| 1 | High | r | T | u | `s` |\n"), std::string::npos);
    // A path inside a folder that does not exist must surface as ExportError rather than as
    // another exception type or a silent failure.
    EXPECT_THROW(Exporter::exportFindings(findings, sources, TrailStats(), (folder / "missing" / "r.md").string()),
                 Exporter::ExportError);
    fs::remove_all(folder);
}

} // namespace
