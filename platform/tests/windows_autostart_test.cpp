// Start at logon through the Run key and its StartupApproved companion.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::optional<RawValue> read_value(const wchar_t* key) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, L"Tallymere", RRF_RT_ANY | RRF_NOEXPAND, &type,
                       nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value{type, std::vector<BYTE>(size)};
    if (::RegGetValueW(HKEY_CURRENT_USER, key, L"Tallymere", RRF_RT_ANY | RRF_NOEXPAND, &type,
                       value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    return value;
}

void write_value(const wchar_t* key, DWORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Tallymere", type, data.data(),
                                static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

std::wstring text_of(const RawValue& value) {
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()),
                      value.data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Puts back whatever the two values held before the test.
class WindowsAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        run_before_ = read_value(run_key);
        approved_before_ = read_value(approved_key);
        ASSERT_TRUE(disable_autostart());
    }
    void TearDown() override {
        disable_autostart();
        if (run_before_) write_value(run_key, run_before_->type, run_before_->data);
        if (approved_before_) write_value(approved_key, approved_before_->type, approved_before_->data);
    }

    std::optional<RawValue> run_before_;
    std::optional<RawValue> approved_before_;
};

TEST_F(WindowsAutostart, EnableWritesQuotedPathAndApprovedFlag) {
    EXPECT_FALSE(is_autostart_enabled());
    ASSERT_TRUE(enable_autostart(L"C:\\Program Files\\Tallymere\\tallymere.exe"));
    EXPECT_TRUE(is_autostart_enabled());

    const auto run = read_value(run_key);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text_of(*run), L"\"C:\\Program Files\\Tallymere\\tallymere.exe\"");

    const auto approved = read_value(approved_key);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(approved->data, (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(disable_autostart());
    EXPECT_FALSE(is_autostart_enabled());
    EXPECT_FALSE(read_value(run_key));
    EXPECT_FALSE(read_value(approved_key));
    EXPECT_TRUE(disable_autostart()) << "disabling what is not there is no failure";
}

TEST_F(WindowsAutostart, DefaultsToTheRunningProgram) {
    ASSERT_TRUE(enable_autostart());
    const auto run = read_value(run_key);
    ASSERT_TRUE(run);
    EXPECT_EQ(text_of(*run), L"\"" + current_executable().wstring() + L"\"");
}

TEST_F(WindowsAutostart, ApprovedFlagDecidesWhetherTheEntryCounts) {
    struct Case {
        std::optional<std::vector<BYTE>> approved;  // absent: no companion value
        bool enabled;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {std::vector<BYTE>{3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01}, false},
        {std::vector<BYTE>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(enable_autostart(L"C:\\t.exe"));
        if (c.approved) {
            write_value(approved_key, REG_BINARY, *c.approved);
        } else {
            ASSERT_EQ(::RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, L"Tallymere"),
                      ERROR_SUCCESS);
        }
        EXPECT_EQ(is_autostart_enabled(), c.enabled)
            << "first byte " << (c.approved ? int((*c.approved)[0]) : -1);
    }
    // Turned off by the user, then enabled again from the settings.
    ASSERT_TRUE(enable_autostart(L"C:\\t.exe"));
    EXPECT_TRUE(is_autostart_enabled());
}

TEST_F(WindowsAutostart, RefusesAPathThatCannotBeQuoted) {
    EXPECT_FALSE(enable_autostart(L"C:\\odd\"name.exe"));
    EXPECT_FALSE(read_value(run_key));
}

}  // namespace
}  // namespace tallymere::platform
#endif
