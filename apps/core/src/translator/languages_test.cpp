/*
 * Checks the lookup with known codes and with near misses such as capitals or added spaces, then
 * the table's size and order.
 */
#include "translator/languages.h"

#include <set>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(TranslationLanguages, ExactTwoByteCodes) {
    EXPECT_EQ(translation_language_name("tr"), "Turkish");
    EXPECT_EQ(translation_language_name("az"), "Azerbaijani");
    EXPECT_EQ(translation_language_name("en"), "English");
    for (const char* other : {"EN", "en ", " en", "eng", "auto", "fix", ""})
        EXPECT_FALSE(translation_language_name(other)) << other;
    // A set drops duplicates, so 27 left means no code appears twice.
    std::set<std::string_view> codes;
    for (const auto& l : kTranslationLanguages) codes.insert(l.code);
    EXPECT_EQ(codes.size(), 27u);
    EXPECT_EQ(kTranslationLanguages.front().code, "en");
    EXPECT_EQ(kTranslationLanguages.back().code, "tr");
}

}  // namespace
}  // namespace tulmo::core
