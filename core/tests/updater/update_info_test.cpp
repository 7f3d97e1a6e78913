#include <gtest/gtest.h>

#include "tallymere/core/updater/update_info.hpp"

namespace tallymere::updater {
namespace {

TEST(UpdateInfo, IsCompactJsonWithNotesNullWhenAbsent) {
    EXPECT_EQ(write_update_info({"1.2.0", "Fixes"}), R"({"version":"1.2.0","notes":"Fixes"})");
    EXPECT_EQ(write_update_info({"1.2.0", std::nullopt}), R"({"version":"1.2.0","notes":null})");
    EXPECT_EQ(write_update_info({"1.2.0", "a \"b\"\n\\"}), R"({"version":"1.2.0","notes":"a \"b\"\n\\"})");
}

TEST(UpdateInfo, NotesLoseUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n \n", std::nullopt},
        {"\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", std::nullopt},  // ideographic space, no-break space, line separator
        {"\n Fixes \n", "Fixes"},
        {"\xE3\x80\x80修正\xE3\x80\x80", "修正"},
        {"a \n b", "a \n b"},
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space is not white space
        {"x\xE3", "x\xE3"},                          // a cut-off sequence stays
    };
    for (const auto& [notes, expected] : cases) {
        EXPECT_EQ(trimmed_notes(notes), expected) << notes.value_or("<none>");
    }
}

}  // namespace
}  // namespace tallymere::updater
