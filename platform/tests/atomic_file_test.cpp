#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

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

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// What a writer killed before its rename leaves behind, named as this
// platform's writer names its temporary files.
#ifdef _WIN32
const char* const leftovers[] = {"store.json.tmp-4242-0", "store.json.tmp-17-123"};
const char* const folder_named_like_one = "store.json.tmp-5-5";
#else
const char* const leftovers[] = {"store.json.tmp-AbC123", "store.json.tmp-000000"};
const char* const folder_named_like_one = "store.json.tmp-DiR123";
#endif

TEST(RemoveStaleTemporaries, RemovesLeftoversOfKilledWritersAndNothingElse) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    ASSERT_TRUE(write_file_atomically(file, "{}"));
    for (const char* name : leftovers) temp.write(name, "half a sto");
    const std::set<std::string> kept = {
        "store.json",
        "store.json.corrupt-20261216T081500Z",
        "store.json.tmp-",
        "store.json.tmp-AbC12",
        "store.json.tmp-AbC1234",
        "store.json.tmp-Ab-12!",
        "store.json.tmp-12-",
        "other.json.tmp-AbC123",
        "other.json.tmp-4242-0",
        "xstore.json.tmp-AbC123",
    };
    for (const auto& name : kept) {
        if (name != "store.json") temp.write(name, "not ours");
    }
    // A folder under a temporary name is not a file we wrote.
    std::filesystem::create_directories(temp.path() / folder_named_like_one / "inside");

    remove_stale_temporaries(file);
    auto expected = kept;
    expected.insert(folder_named_like_one);
    EXPECT_EQ(names_in(temp.path()), expected);
    EXPECT_EQ(read_text(file), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / folder_named_like_one / "inside"));

    remove_stale_temporaries(temp.path() / "missing" / "store.json");  // no folder: nothing to do
}

#ifndef _WIN32
TEST(RemoveStaleTemporaries, FollowsNoLinkAndLeavesOtherProcessesWritesAlone) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    const auto target = temp.write("elsewhere/precious", "kept");
    std::filesystem::create_symlink(target, temp.path() / "store.json.tmp-LnK123");

    // Another process holds its temporary file as a live writer does.
    const auto held = temp.write("store.json.tmp-HeLd12", "being written");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(held.c_str(), O_RDWR);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    remove_stale_temporaries(file);
    EXPECT_TRUE(std::filesystem::exists(held)) << "a live writer's file was taken";
    EXPECT_TRUE(std::filesystem::is_symlink(temp.path() / "store.json.tmp-LnK123"));
    EXPECT_EQ(read_text(target), "kept");

    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    remove_stale_temporaries(file);
    EXPECT_FALSE(std::filesystem::exists(held)) << "the killed writer's file stays";
}
#else
TEST(RemoveStaleTemporaries, LeavesAFileThatAWriterHoldsOpen) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    const auto held = temp.write(leftovers[0], "being written");
    // Opened as the writer opens its temporary file.
    HANDLE writer = ::CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    remove_stale_temporaries(file);
    EXPECT_TRUE(std::filesystem::exists(held)) << "a live writer's file was taken";
    ::CloseHandle(writer);
    remove_stale_temporaries(file);
    EXPECT_FALSE(std::filesystem::exists(held));
}
#endif

TEST(RemoveStaleTemporaries, NeverTakesTheFileOfASaveInProgress) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    const std::string contents(256 * 1024, 'x');
    std::atomic<bool> done{false};
    std::jthread cleaner([&] {
        while (!done) remove_stale_temporaries(file);
    });
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        if (!write_file_atomically(file, contents + std::to_string(round))) ++failed;
    }
    done = true;
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(read_text(file), contents + "199");
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

}  // namespace
}  // namespace tallymere::platform
