/*
 * Checks that attackTechniqueURL builds an https link whose path holds the technique ID, with a
 * dotted sub-technique number becoming its own path segment.
 */
#include "Views/Records/AttackLink.h"

#include <gtest/gtest.h>

namespace {

TEST(AttackLink, AttackTechniqueLinks)
{
    EXPECT_EQ(attackTechniqueURL("T1548.003").path(), "/techniques/T1548/003/");
    EXPECT_EQ(attackTechniqueURL("T1110").path(), "/techniques/T1110/");
    EXPECT_EQ(attackTechniqueURL("T1548.003").scheme(), "https");
    EXPECT_EQ(attackTechniqueURL("T1110").toString(), "https://attack.mitre.org/techniques/T1110/");
}

} // namespace
