#pragma once
// Sets environment variables for one test and puts the old values back.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tallymere::test {

class EnvironmentGuard {
public:
#ifdef _WIN32
    using Text = std::wstring;
#else
    using Text = std::string;
#endif

    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

    void set(const Text& name, const Text& value) { change(name, value); }
    void unset(const Text& name) { change(name, std::nullopt); }

private:
    void change(const Text& name, const std::optional<Text>& value) {
        saved_.emplace_back(name, current(name));
        apply(name, value);
    }

#ifdef _WIN32
    static std::optional<Text> current(const Text& name) {
        const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
        if (size == 0) return std::nullopt;
        Text value(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
        value.resize(length);
        return value;
    }
    static void apply(const Text& name, const std::optional<Text>& value) {
        ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
#else
    static std::optional<Text> current(const Text& name) {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return Text(value);
    }
    static void apply(const Text& name, const std::optional<Text>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
#endif

    std::vector<std::pair<Text, std::optional<Text>>> saved_;
};

}  // namespace tallymere::test
