#include <gtest/gtest.h>

#include <fstream>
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
    EXPECT_EQ(read_text(file),
              "{\n  \"config\": {\n    \"a\": [\n      1.5,\n      null\n    ],\n    \"b\": 1\n  }\n}\n");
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

TEST(KeyValueStore, FileWithoutAnObjectIsMovedAsideNotLost) {
    const char* contents[] = {"not json", "[1,2]", "null", "\"text\"", "{\"a\":1} x", "", "{\"a\":"};
    for (const char* content : contents) {
        test::TemporaryFolder temp;
        const auto file = temp.path() / "store.json";
        write_text(file, content);

        auto store = open_ok(file);
        ASSERT_TRUE(store) << content;
        EXPECT_EQ(store->get("a"), std::nullopt) << content;
        const auto files = files_in(temp.path());
        ASSERT_EQ(files.size(), 1u) << content;
        EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                     std::regex(R"(store\.json\.corrupt-\d{8}T\d{6}Z)")))
            << files[0];
        EXPECT_EQ(read_text(files[0]), content);

        store->set("a", 2);
        ASSERT_TRUE(store->save()) << content;
        EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 2}}));
        EXPECT_EQ(read_text(files[0]), content) << "the moved file stays as it was";
    }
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
