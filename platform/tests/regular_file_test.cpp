// Reading outside files whole, but only regular files of a bounded size.
#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

constexpr std::size_t kLimit = 1000;

TEST(ReadRegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;  // makes the file at the path
        std::expected<std::string, ReadFailure> expected;
    };
    const auto write = [](std::string text) {
        return [text](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << text; };
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, std::unexpected(ReadFailure::Missing)},
        {"empty", write(""), std::string()},
        {"exactly the limit", write(std::string(kLimit, 'x')), std::string(kLimit, 'x')},
        {"one byte more", write(std::string(kLimit + 1, 'x')), std::unexpected(ReadFailure::TooLarge)},
        // Not read at all: a whole read would take gigabytes and minutes.
        {"3 GB sparse file", [](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::binary) << "{";
             std::filesystem::resize_file(file, 3ull << 30);
         }, std::unexpected(ReadFailure::TooLarge)},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
         std::unexpected(ReadFailure::NotAFile)},
#ifndef _WIN32
        // Opening a FIFO for reading waits for a writer, and nobody writes.
        {"FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         std::unexpected(ReadFailure::NotAFile)},
        {"link to /dev/zero", [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); },
         std::unexpected(ReadFailure::NotAFile)},
        {"link to a file", [](const std::filesystem::path& file) {
             std::ofstream(file.string() + ".target", std::ios::binary) << "linked";
             std::filesystem::create_symlink(file.string() + ".target", file);
         }, std::string("linked")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder temp;
        const auto file = temp.path() / "auth.json";
        c.make(file);
        EXPECT_EQ(read_regular_file(file, kLimit), c.expected);
    }
}

TEST(ReadRegularFile, AFolderOnTheWayThatIsAFileIsMissing) {
    test::TemporaryFolder temp;
    const auto file = temp.write("profile", "a file, not a folder");
    EXPECT_EQ(read_regular_file(file / ".codex" / "auth.json", kLimit), std::unexpected(ReadFailure::Missing));
}

#ifdef _WIN32
TEST(ReadRegularFile, DevicesAndPipesAreNoFiles) {
    EXPECT_EQ(read_regular_file(L"NUL", kLimit), std::unexpected(ReadFailure::NotAFile));
    // A pipe whose server never writes: reading it would wait for ever.
    const wchar_t* name = L"\\\\.\\pipe\\tallymere-test-read-regular-file";
    const HANDLE server = ::CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_regular_file(name, kLimit), std::unexpected(ReadFailure::NotAFile));
    ::CloseHandle(server);
}
#endif

}  // namespace
}  // namespace tallymere::platform
