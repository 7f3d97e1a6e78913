#include "tallymere/app/tooltip.hpp"

#include <cmath>
#include <limits>

namespace tallymere::app {
namespace {

// Clamps a whole-valued double into int64; NaN gives 0.
std::int64_t clamp_to_int64(double whole) {
    if (std::isnan(whole)) return 0;
    constexpr double two_63 = 9223372036854775808.0;
    if (whole >= two_63) return std::numeric_limits<std::int64_t>::max();
    if (whole < -two_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

const char* tool_name(ToolKind tool) { return tool == ToolKind::Claude ? "Claude" : "Codex"; }

// Pads to six characters; the names are ASCII, so one byte is one character.
std::string padded_name(ToolKind tool) {
    std::string name = tool_name(tool);
    if (name.size() < 6) name.append(6 - name.size(), ' ');
    return name;
}

std::string status_line(ToolKind tool, ToolStatus::Kind kind, bool english) {
    std::string suffix;
    switch (kind) {
        case ToolStatus::Kind::AuthExpired: suffix = english ? "Auth expired" : "認証切れ"; break;
        case ToolStatus::Kind::NotInstalled: suffix = english ? "Not found" : "未検出"; break;
        case ToolStatus::Kind::RateLimited: suffix = english ? "Rate limited" : "レート制限中"; break;
        case ToolStatus::Kind::FetchError: suffix = english ? "Fetch error" : "取得失敗"; break;
        case ToolStatus::Kind::Ok: break;
    }
    return std::string(tool_name(tool)) + ": " + suffix;
}

}  // namespace

std::int64_t shown_percent(double percent) { return clamp_to_int64(std::round(percent)); }

std::string usage_bar(double percent) {
    std::int64_t filled = clamp_to_int64(std::ceil(percent / 20.0));
    if (filled < 0) filled = 0;
    if (filled > 5) filled = 5;
    std::string bar;
    for (std::int64_t i = 0; i < 5; ++i) bar += i < filled ? "●" : "○";
    return bar;
}

std::string tooltip_line(const ToolUsage& usage, bool english) {
    if (usage.status.kind != ToolStatus::Kind::Ok) return status_line(usage.tool, usage.status.kind, english);
    std::string segments;
    auto add = [&segments](const std::string& segment) {
        if (!segments.empty()) segments += ' ';
        segments += segment;
    };
    if (usage.has_five_hour) {
        double p = usage.five_hour.used_percent;
        add("5h" + usage_bar(p) + " " + std::to_string(shown_percent(p)) + "%");
    }
    if (usage.has_weekly) {
        double p = usage.weekly.used_percent;
        add(std::string(english ? "W" : "週") + usage_bar(p) + " " + std::to_string(shown_percent(p)) + "%");
    }
    return padded_name(usage.tool) + " " + segments;
}

std::string tooltip_text(const std::vector<ToolUsage>& usages, bool english) {
    if (usages.empty()) return english ? "No tools" : "監視対象なし";
    std::string text;
    for (const ToolUsage& usage : usages) {
        if (!text.empty()) text += '\n';
        text += tooltip_line(usage, english);
    }
    return text;
}

}  // namespace tallymere::app
