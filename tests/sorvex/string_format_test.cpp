/*
 * Checks that formatting has no length limit and that a translated format replaces its key only if
 * it reads the same arguments in the same order; otherwise the key itself is used.
 */
#include "sorvex/string_format.h"

#include <gtest/gtest.h>

#include "sorvex/lng.h"

namespace {

TEST(StringFormatTest, FormatsTextsOfAnyLength)
{
    EXPECT_EQ(FormatText("%s:%03o", "R1", 8), "R1:010");
    EXPECT_EQ(FormatText("%s", std::string(5000, 'x').c_str()).size(), 5000u);
    EXPECT_EQ(FormatText("%s", ""), "");
}

TEST(StringFormatTest, ATranslationIsUsedOnlyWithTheKeysConversions)
{
    struct Case {
        const char* key;
        const char* translation;
        bool used;
    };
    // A pair passes if both texts take the same argument types: %06o and %o do, while %s would
    // read a number as a pointer and %*d takes one argument more than %d.
    const Case cases[] = {
        {"%i of %i", "%i из %i", true}, {"%i of %i", "%i", false},        {"%06o", "%s", false},
        {"%06o", "%o", true},  // widths and flags read nothing
        {"100%%", "100 %%", true},      {"%lu bytes", "%u bytes", false}, {"%*d", "%d", false},
        {"%s", "%s%n", false},          {"[%3.2f]", "[%f]", true},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SafeTranslation(c.key, c.translation), c.used ? c.translation : c.key) << c.translation;
    EXPECT_STREQ(SafeTranslation("%i", nullptr), "%i");
}

TEST(StringFormatTest, FormatTranslatedFallsBackToTheKeyForABrokenTranslation)
{
    LngProgramTable().Fill({{"Unit %i of [%s]", "[%s]: unit %i"}, {"Disk %s", "Platte %s"}}, false);
    EXPECT_EQ(FormatTranslated("Unit %i of [%s]", 3, "HD"), "Unit 3 of [HD]");
    EXPECT_EQ(FormatTranslated("Disk %s", "HD0"), "Platte HD0");
    // Emptied again so that later tests do not find these translations.
    LngProgramTable().Clear();
}

}  // namespace
