#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/core/key_value_store.hpp"

namespace tallymere {
namespace {

using nlohmann::json;

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::shared_ptr<KeyValueStore> open_ok(const std::filesystem::path& file) {
    auto store = KeyValueStore::open(file);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error());
    return store ? *store : nullptr;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

TEST(KeyValueStore, MissingFileIsEmptyAndSaveCreatesTheFolder) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "data" / "store.json";
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("config"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file)) << "opening writes nothing";

    store->set("config", json{{"b", 1}, {"a", {1.5, nullptr}}});
    EXPECT_EQ(store->get("config"), (json{{"a", {1.5, nullptr}}, {"b", 1}}));
    ASSERT_TRUE(store->save());
    store->set("an unknown key", json{{"x", json::array({json::array({-2, "\n"})})}});
    ASSERT_TRUE(store->save());
    // One line per key, each value compact: the file grows with what it
    // holds, never with how deep it nests.
    EXPECT_EQ(read_text(file),
              "{\n  \"an unknown key\": {\"x\":[[-2,\"\\n\"]]},\n  \"config\": {\"a\":[1.5,null],\"b\":1}\n}\n");
}

TEST(KeyValueStore, SaveKeepsKeysItDoesNotKnow) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    write_text(file, R"({"window_state": {"x": 3}, "config": "old"})");
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("config"), json("old"));
    store->set("config", json::object());
    ASSERT_TRUE(store->save());
    EXPECT_EQ(json::parse(read_text(file)),
              (json{{"config", json::object()}, {"window_state", {{"x", 3}}}}));
}

TEST(KeyValueStore, OneStorePerFileForTheWholeRun) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    auto first = open_ok(file);
    auto second = open_ok(temp.path() / "." / "sub" / ".." / "store.json");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.get(), second.get());

    // A value set but never saved is still seen by a later opening.
    first->set("k", 1);
    first.reset();
    second.reset();
    auto again = open_ok(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get("k"), json(1));
}

// `levels` arrays inside each other around `inner`.
std::string nested_text(int levels, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(KeyValueStore, FileWithoutAnObjectIsMovedAsideNotLost) {
    const std::string contents[] = {
        "not json", "[1,2]", "null", "\"text\"", "{\"a\":1} x", "", "{\"a\":",
        // Deeper than the reader's 128 levels, under any key: refused at once,
        // however long the file.
        R"({"config":)" + nested_text(128) + "}",
        R"({"config":{},"later version":)" + nested_text(100'000, "1") + "}",
        R"({"last_usage_claude":)" + nested_text(1'000'000) + "}",
        std::string(5'000'000, '['),
        "{\"a\":1,\"a\":\"\xff\"}",  // not UTF-8
    };
    for (const std::string& content : contents) {
        test::TemporaryFolder temp;
        const auto file = temp.path() / "store.json";
        write_text(file, content);

        auto store = open_ok(file);
        ASSERT_TRUE(store) << content.substr(0, 40);
        EXPECT_EQ(store->get("a"), std::nullopt) << content.substr(0, 40);
        const auto files = files_in(temp.path());
        ASSERT_EQ(files.size(), 1u) << content.substr(0, 40);
        EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                     std::regex(R"(store\.json\.corrupt-\d{8}T\d{6}Z)")))
            << files[0];
        EXPECT_EQ(read_text(files[0]), content);

        store->set("a", 2);
        ASSERT_TRUE(store->save()) << content.substr(0, 40);
        EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 2}}));
        EXPECT_TRUE(read_text(files[0]) == content) << "the moved file stays as it was";
    }
}

// Bytes of the heap in use (large blocks are mapped apart), where the C
// library tells.
std::optional<std::size_t> heap_in_use() {
#ifdef __GLIBC__
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

TEST(KeyValueStore, FileLargerThanAnyStoreIsMovedAsideUnread) {
    // A readable object whose unknown key holds `size` bytes of array.
    const auto big_object = [](std::size_t size) {
        return [size](const std::filesystem::path& file) {
            std::ofstream out(file, std::ios::binary);
            out << R"({"config":{"language":"en"},"unknown":[)";
            const std::string block = [] {
                std::string b;
                for (int i = 0; i < 4096; ++i) b += "0,";
                return b;
            }();
            for (std::size_t written = 0; written < size; written += block.size()) out << block;
            out << "0]}";
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool moved_aside;
    };
    const Case cases[] = {
        {"3 GB sparse file", [](const std::filesystem::path& file) {
             write_text(file, R"({"config":{"language":"en"},"unknown":")");
             std::filesystem::resize_file(file, 3ull << 30);
         }, true},
        {"object with an 8 MiB unknown key", big_object(8 << 20), true},
        {"object with a 512 KiB unknown key", big_object(512 << 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder temp;
        const auto file = temp.path() / "store.json";
        c.make(file);
        const auto size = std::filesystem::file_size(file);

        const auto heap_before = heap_in_use();
        auto store = open_ok(file);
        ASSERT_TRUE(store);
        const auto files = files_in(temp.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(files[0]), size) << "kept as it was";
        if (!c.moved_aside) {
            EXPECT_EQ(store->get("config"), (json{{"language", "en"}}));
            continue;
        }
        EXPECT_NE(files[0], file);
        EXPECT_EQ(store->get("config"), std::nullopt);
        if (heap_before) {
            EXPECT_LT(*heap_in_use(), *heap_before + KeyValueStore::max_file_bytes) << "the run keeps none of it";
        }
        store->set("a", 2);
        ASSERT_TRUE(store->save());
        EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 2}}));
    }
}

TEST(KeyValueStore, ReadsWhatItWritesAndWhatAnEditorSaves) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    const std::string deepest = nested_text(127, "1");  // 128 levels with the file's own object
    write_text(file, "\xEF\xBB\xBF" R"({"config": {"language": "en"}, "kept": )" + deepest + "}");
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("config"), (json{{"language", "en"}})) << "a byte-order mark is not a reason to move it aside";
    store->set("usage", json{{"p", -0.0}, {"q", 1e300}, {"r", 18446744073709551615u}, {"s", "caf\xC3\xA9\x01"}});
    ASSERT_TRUE(store->save());
    EXPECT_EQ(files_in(temp.path()).size(), 1u);

    const auto text = read_text(file);
    EXPECT_NE(text.find(R"("kept": )" + deepest), std::string::npos);
    auto reread = json::parse(text);
    EXPECT_EQ(reread.at("usage"), store->get("usage"));
    EXPECT_EQ(reread.at("kept"), store->get("kept"));
}

TEST(KeyValueStore, ValueTooDeepToReadBackIsNotWritten) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->commit("config", json::object()));
    const auto saved = read_text(file);

    for (const int levels : {128, 1'000'000}) {
        json deep = json::array();
        json* inner = &deep;
        for (int level = 1; level < levels; ++level) inner = &inner->emplace_back(json::array());
        const auto written = store->commit("deep", std::move(deep));
        ASSERT_FALSE(written.has_value()) << levels;
        EXPECT_NE(written.error().find("nests deeper than 128 levels"), std::string::npos) << written.error();
        EXPECT_EQ(store->get("deep"), std::nullopt);
        EXPECT_EQ(read_text(file), saved);
    }
}

TEST(KeyValueStore, CommitThatCannotBeWrittenLeavesTheValueAsItWas) {
    test::TemporaryFolder temp;
    const auto folder = temp.path() / "data";
    auto store = open_ok(folder / "store.json");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->commit("a", 1));
    std::filesystem::remove_all(folder);
    write_text(folder, "a file where the folder should be");
    EXPECT_FALSE(store->commit("a", 2).has_value());
    EXPECT_EQ(store->get("a"), json(1));
    EXPECT_FALSE(store->commit("b", 2).has_value());
    EXPECT_EQ(store->get("b"), std::nullopt);
}

TEST(KeyValueStore, LeftoversOfKilledSavesGoAtOpeningAndAtSaving) {
#ifdef _WIN32
    const char* leftover = "store.json.tmp-4242-0";
#else
    const char* leftover = "store.json.tmp-Kill3d";
#endif
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    write_text(file, R"({"a":1})");
    write_text(temp.path() / leftover, R"({"a":)");
    write_text(temp.path() / "store.json.bak", "mine");
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / leftover)) << "left at opening";

    write_text(temp.path() / leftover, R"({"a":)");
    ASSERT_TRUE(store->save());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / leftover)) << "left at saving";
    EXPECT_EQ(read_text(temp.path() / "store.json.bak"), "mine");
    EXPECT_EQ(files_in(temp.path()).size(), 2u);
}

TEST(KeyValueStore, UnreadableFileFailsAndIsTriedAgain) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    std::filesystem::create_directories(file / "inside");
    EXPECT_FALSE(KeyValueStore::open(file).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside")) << "left where it was";
    EXPECT_FALSE(KeyValueStore::open({}).has_value());

    std::filesystem::remove_all(file);
    write_text(file, R"({"a":1})");
    auto store = open_ok(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("a"), json(1));
}

TEST(KeyValueStore, FailedSaveReportsAndKeepsTheValueForThisRun) {
    test::TemporaryFolder temp;
    const auto folder = temp.path() / "data";
    auto store = open_ok(folder / "store.json");
    ASSERT_TRUE(store);
    write_text(folder, "a file where the folder should be");
    store->set("a", 1);
    EXPECT_FALSE(store->save().has_value());
    EXPECT_EQ(store->get("a"), json(1));
}

TEST(KeyValueStore, ConcurrentSetsAndSavesLoseNothing) {
    test::TemporaryFolder temp;
    const auto file = temp.path() / "store.json";
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&file, t] {
            for (int round = 0; round < 20; ++round) {
                auto store = KeyValueStore::open(file);
                if (!store) continue;
                (*store)->set("key" + std::to_string(t), round);
                (void)(*store)->save();
            }
        });
    }
    threads.clear();
    const auto stored = json::parse(read_text(file));
    ASSERT_EQ(stored.size(), 6u) << stored.dump();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(stored.at("key" + std::to_string(t)), json(19));
    EXPECT_EQ(files_in(temp.path()).size(), 1u);
}

}  // namespace
}  // namespace tallymere
