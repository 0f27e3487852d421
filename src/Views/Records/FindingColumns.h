/*
 * Builds constexpr TableColumn entries for rule, technique, user and summary columns over any Row
 * with members of those names. Every text cell passes through cellText, so a long value is cut
 * before layout. The private text overloads accept any string-like member or an optional string,
 * and an absent optional reads as empty. Callers choose the rule font and which columns sort.
 */
#pragma once

#include "Views/Records/CellText.h"
#include "Views/Records/ColumnTable.h"
#include "Views/Records/UserLabel.h"

#include <optional>
#include <string>
#include <string_view>

// The columns the findings table and the alert history share, over any row that holds a finding's
// words as text: `rule`, `technique`, `user` and `summary`.
template <typename Model, typename Row, typename Key = Unsorted>
struct FindingColumns {
    using Entry = TableColumn<Model, Row, Key>;

    static constexpr Entry rule(CellFont font, std::optional<Key> key = {})
    {
        // The width is {minimum, ideal}. The word-end delegate paints the text cut after its last
        // word that fits, not at an arbitrary character.
        return {.title = "Rule",
                .width = {135, 200},
                .text = [](const Model &, const Row &row) { return cellText(text(row.rule)); },
                .sortKey = key,
                .font = font,
                .delegate = CellDelegate::elideAtWordEnd};
    }
    static constexpr Entry technique()
    {
        return {.title = "ATT&CK",
                .width = {60, 80},
                .text = [](const Model &, const Row &row) { return cellText(text(row.technique)); },
                .font = CellFont::monospacedCaption};
    }
    // widestSampleUser lets fittedWidth widen this column for the widest user text at the table's
    // font.
    static constexpr Entry user(std::optional<Key> key = {})
    {
        return {.title = "User",
                .width = {60, 90},
                .text = [](const Model &, const Row &row) { return cellText(text(row.user)); },
                .sortKey = key,
                .widest = widestSampleUser,
                .delegate = CellDelegate::userLabel};
    }
    // Takes the room the other columns leave, down to its minimum.
    static constexpr Entry summary(int minimum, std::optional<Key> key = {})
    {
        // The tooltip is made by the same function, so hovering shows the same middle-cut text of
        // at most cellTextLimit characters, not the whole summary.
        return {.title = "Summary",
                .width = {minimum, 420},
                .text = summaryCell,
                .toolTip = summaryCell,
                .sortKey = key,
                .font = CellFont::monospacedCallout,
                .delegate = CellDelegate::elideMiddle,
                .stretches = true};
    }

private:
    // Catches any member type convertible to std::string_view. For std::optional<std::string>,
    // both overloads match exactly and the non-template one is chosen.
    template <typename Text>
    static std::string_view text(const Text &text)
    {
        return std::string_view(text);
    }
    static std::string_view text(const std::optional<std::string> &text) { return text ? *text : std::string_view(); }
    // ElideMiddle keeps both ends of a long summary, matching the elideMiddle delegate that paints
    // the column.
    static QString summaryCell(const Model &, const Row &row) { return cellText(text(row.summary), Qt::ElideMiddle); }
};
