#include "desktop_entry.hpp"

#include "environment.hpp"

namespace tallymere::platform::posix {

namespace {

// A string value with the escapes an entry's values take; absent for a
// control character that has none.
std::optional<std::string> string_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
                value += c;
        }
    }
    return value;
}

// One Exec argument: quoted, with the characters that are special inside the
// quotes escaped and "%" doubled so it is not taken for a field code; then the
// escapes every string value of an entry takes (so "\" is written "\\\\").
std::optional<std::string> exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return string_value(quoted);
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> autostart_entry(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (path.empty() || !is_valid_utf8(path)) return std::nullopt;
    auto exec = exec_argument(path);
    auto try_exec = string_value(path);
    if (!exec || !try_exec) return std::nullopt;
    // TryExec: once the program is gone (its package removed), sessions skip
    // the entry instead of trying to start a missing program.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Tallymere\n"
           "Comment=Shows how much of your Claude Code and Codex usage allowance you have spent\n"
           "Comment[ja]=Claude Code / Codex の使用量をトレイに表示します\n"
           "Icon=com.pelmoth.tallymere\n"
           "TryExec=" + *try_exec + "\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_is_active(std::string_view text) {
    bool in_main_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = trim(line.substr(0, equals));
        const auto value = trim(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

}  // namespace tallymere::platform::posix
