#pragma once

#include "Engine/Analysis/Finding.h"

#include <string>
#include <vector>

// Fixed documentation of the Reference screen's Tokens and Detection Rules tabs.

struct TokenDoc {
    std::string ids; // token ids in hexadecimal, several joined by " / "; never searched
    std::string name;
    std::string description;
};

struct RuleDoc {
    std::string name;
    std::string tactic;
    Severity severity = Severity::info;
    std::string technique;
    std::string description;
};

// The 14 token types, in table order.
const std::vector<TokenDoc> &tokenDocs();
// The engine's rules other than the command-line ones that say what fires them, in the engine's
// order, under the name they are listed as; what fires them is the description.
const std::vector<RuleDoc> &ruleDocs();
// ruleDocs followed by the engine's command-line rules in their table order: 36 distinct names.
const std::vector<RuleDoc> &allRuleDocs();
