#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(WriteFileAtomically, CreatesMissingFoldersAndReplacesWithoutLeftovers) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "a" / "b" / "store.json";

    ASSERT_TRUE(write_file_atomically(file, "first"));
    EXPECT_EQ(read_text(file), "first");

    std::string binary("x\0y\r\n", 5);
    ASSERT_TRUE(write_file_atomically(file, binary));
    EXPECT_EQ(read_text(file), binary);
    EXPECT_EQ(entries_in(file.parent_path()), 1u) << "temporary file left beside the target";

    ASSERT_TRUE(write_file_atomically(file, ""));
    EXPECT_EQ(read_text(file), "");
}

TEST(WriteFileAtomically, FailureLeavesTheOldFileAlone) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    ASSERT_TRUE(write_file_atomically(file, "kept"));

    // The target is now a non-empty folder: the rename cannot replace it.
    const auto blocked = temp.path() / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(write_file_atomically(blocked, "lost"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));

    // The folder cannot be created because a file holds its name.
    EXPECT_FALSE(write_file_atomically(file / "child.json", "lost"));
    EXPECT_EQ(read_text(file), "kept");
    EXPECT_EQ(entries_in(temp.path()), 2u);
}

}  // namespace
}  // namespace tallymere::platform
