/*
 * Tests the pure row logic behind the findings table: which store positions pass a severity
 * minimum and a search, how each sort key orders them, how tactic chips are counted, and how the
 * count text and the search after a chip click are formed. Each test builds findings with the
 * local helper and compares what the functions return against expected vectors, where a number is
 * a position in the store vector, not a screen row. The default locale is fixed to US English
 * before each test so number grouping and collation give the same answers everywhere.
 */
#include "Views/Findings/FindingsRows.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace FindingsRows;

namespace {

// Each call gets a fresh random id; the technique is set only when one is given, so nullopt leaves
// the finding without one, which the technique search cases rely on.
Finding finding(std::string rule, std::string category, Severity severity, std::optional<std::string> technique,
                double time, std::string summary = "summary", std::string user = "orvik")
{
    Finding f;
    f.id = Uuid::random();
    f.rule = std::move(rule);
    f.category = std::move(category);
    f.severity = severity;
    if (technique) f.technique = *technique;
    f.time = time;
    f.summary = std::move(summary);
    f.user = std::move(user);
    return f;
}

// In store (time) order: positions 0..5.
std::vector<Finding> sample()
{
    // Severities and categories are spread so each filter case picks a different subset; position
    // 3 is the only one with no technique.
    return {finding("User / host discovery", "Discovery", Severity::info, "T1033", 10, "whoami"),
            finding("Password brute force", "Credential Access", Severity::high, "T1110", 20, "5+ failed logins"),
            finding("SIP / security posture query", "Discovery", Severity::low, "T1082", 30, "csrutil status"),
            finding("Sensitive data access", "Credential Access", Severity::medium, std::nullopt, 40, "open keychain"),
            finding("Reverse shell pattern", "Execution", Severity::critical, "T1059", 50, "bash -i >& /dev/tcp"),
            finding("Keychain credential access", "Credential Access", Severity::high, "T1555.001", 60,
                    "security dump")};
}

class FindingsRowsTest : public ::testing::Test {
protected:
    // The count text and the user sort read the default locale: under en_US, 1234 renders as
    // "1,234".
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(FindingsRowsTest, RowsFollowTheMinimumAndTheSearch)
{
    struct Case {
        const char *name;
        Severity minimum;
        QString search;
        std::vector<uint32_t> expected;
    };
    // The minimum is inclusive: at high, positions 1 and 5 (high) and 4 (critical) remain. The
    // search matches rule, summary, category and technique ignoring case and without trimming, so
    // a single space matches every finding because every rule contains one.
    const Case cases[] = {
        {"default minimum hides info", Severity::low, "", {1, 2, 3, 4, 5}},
        {"info shows everything", Severity::info, "", {0, 1, 2, 3, 4, 5}},
        {"the minimum itself stays", Severity::high, "", {1, 4, 5}},
        {"critical only", Severity::critical, "", {4}},
        {"rule, any case", Severity::info, "PASSWORD", {1}},
        {"summary", Severity::info, "csrutil", {2}},
        {"category typed by hand in another case", Severity::low, "credential access", {1, 3, 5}},
        {"technique ignoring case; none skips the finding", Severity::info, "t1110", {1}},
        {"technique part", Severity::info, ".001", {5}},
        {"blanks are searched as typed", Severity::info, " ", {0, 1, 2, 3, 4, 5}},
        {"trailing blank is not trimmed", Severity::info, "shell ", {4}},
        {"nothing matches", Severity::info, "zzz", {}},
    };
    const std::vector<Finding> findings = sample();
    // The case name is streamed so a failure says which row of the table broke.
    for (const Case &c : cases) EXPECT_EQ(rows(findings, c.minimum, c.search), c.expected) << c.name;
}

TEST_F(FindingsRowsTest, SortKeysCompareAsTheirColumnsDo)
{
    std::vector<Finding> findings = sample();
    // Ascending severity gives info 0, low 2, medium 3, high 1 and 5, critical 4; in both
    // directions the two highs stay 1 before 5, so ties keep store order.
    EXPECT_EQ(rows(findings, Severity::info, "", {SortKey::severity, true}), (std::vector<uint32_t>{0, 2, 3, 1, 5, 4}))
        << "equal severities keep store order";
    EXPECT_EQ(rows(findings, Severity::info, "", {SortKey::severity, false}), (std::vector<uint32_t>{4, 1, 5, 3, 2, 0}));
    EXPECT_EQ(rows(findings, Severity::info, "", {SortKey::time, false}), (std::vector<uint32_t>{5, 4, 3, 2, 1, 0}));
    // Credential Access (1, 3, 5), then Discovery (0, 2), then Execution (4), each group again in
    // store order.
    EXPECT_EQ(rows(findings, Severity::info, "", {SortKey::category, true}), (std::vector<uint32_t>{1, 3, 5, 0, 2, 4}));

    // Rule and summary by code point: upper case before lower case.
    findings[0].rule = "a rule";
    // By code point 'B' comes before every other rule's upper-case first letter and 'a' comes
    // after all of them, so 1 leads and 0 trails.
    findings[1].rule = "B rule";
    const std::vector<uint32_t> byRule = rows(findings, Severity::info, "", {SortKey::rule, true});
    EXPECT_EQ(byRule.front(), 1u);
    EXPECT_EQ(byRule.back(), 0u);

    // User by the locale's collation: case-insensitive first, and not numeric-aware.
    std::vector<Finding> users = {finding("r", "c", Severity::low, {}, 1, "s", "user9"),
                                  finding("r", "c", Severity::low, {}, 2, "s", "Bob"),
                                  finding("r", "c", Severity::low, {}, 3, "s", "user10"),
                                  finding("r", "c", Severity::low, {}, 4, "s", "alice")};
    // Collation ignores case, so alice (3) precedes Bob (1); digits compare as characters, so
    // user10 (2) precedes user9 (0). Descending is the exact reverse.
    EXPECT_EQ(rows(users, Severity::info, "", {SortKey::user, true}), (std::vector<uint32_t>{3, 1, 2, 0}));
    EXPECT_EQ(rows(users, Severity::info, "", {SortKey::user, false}), (std::vector<uint32_t>{0, 2, 1, 3}));
}

TEST_F(FindingsRowsTest, ChipsCountByTacticAtTheMinimumOnly)
{
    const std::vector<Finding> findings = sample();
    // Only findings at or above the minimum count, so Discovery loses the info finding. Chips come
    // in descending count, and the tie between Discovery and Execution keeps the order in which
    // each first appears.
    EXPECT_EQ(categorySummary(findings, Severity::low),
              (std::vector<CategoryCount>{{"Credential Access", 3}, {"Discovery", 1}, {"Execution", 1}}))
        << "info is not counted; ties keep first appearance";
    EXPECT_EQ(categorySummary(findings, Severity::info),
              (std::vector<CategoryCount>{{"Credential Access", 3}, {"Discovery", 2}, {"Execution", 1}}));
    EXPECT_EQ(categorySummary(findings, Severity::critical), (std::vector<CategoryCount>{{"Execution", 1}}));
    // No findings give no chips.
    EXPECT_TRUE(categorySummary({}, Severity::info).empty());
}

TEST_F(FindingsRowsTest, CountTextAndChipClicks)
{
    // The noun is not made singular: one finding still reads "findings".
    EXPECT_EQ(countText(3, 17), "3 of 17 findings");
    EXPECT_EQ(countText(1, 1), "1 of 1 findings");
    EXPECT_EQ(countText(1234, 12345), "1,234 of 12,345 findings");

    // A chip click toggles: the same text clears the search, anything else (even the category in
    // another case) is replaced by the category.
    EXPECT_EQ(searchAfterChipClick("", "Discovery"), "Discovery");
    EXPECT_EQ(searchAfterChipClick("Discovery", "Discovery"), "");
    EXPECT_EQ(searchAfterChipClick("discovery", "Discovery"), "Discovery") << "exact comparison only";
    EXPECT_EQ(searchAfterChipClick("Execution", "Discovery"), "Discovery");
}

} // namespace
