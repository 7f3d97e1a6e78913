#include "page_bridge.hpp"

#include <QCoreApplication>

#include <atomic>

#include "outward_address.hpp"
#include "tallymere/context/permission_check.hpp"
#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

namespace {

app::Answer reply(const nlohmann::json& value) { return {true, value.dump()}; }
app::Answer error(std::string text) { return {false, std::move(text)}; }

std::string bad_args(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The argument `key` of the JSON type the check accepts, or the argument error.
template <typename Check>
std::expected<nlohmann::json, std::string> argument(const nlohmann::json& args, const std::string& command,
                                                   const std::string& key, Check is_type, const char* type) {
    if (!args.is_object() || !args.contains(key))
        return std::unexpected(bad_args(key, command, "command " + command + " missing required key " + key));
    const nlohmann::json& value = args.at(key);
    if (!is_type(value))
        return std::unexpected(bad_args(key, command, std::string("invalid type: expected ") + type));
    return value;
}

const auto is_string = [](const nlohmann::json& v) { return v.is_string(); };
const auto is_number = [](const nlohmann::json& v) { return v.is_number(); };
const auto is_integer = [](const nlohmann::json& v) { return v.is_number_integer() || v.is_number_unsigned(); };

}  // namespace

PageBridge::PageBridge(const context::AppContext& context, std::string window_label, WindowOps ops, QObject* parent)
    : QObject(parent), context_(context), window_label_(std::move(window_label)), ops_(std::move(ops)) {}

void PageBridge::reset_page() {
    ++generation_;
    listeners_.clear();
}

void PageBridge::emit_event(const std::string& name, const std::string& json_payload) {
    for (const auto& [id, event] : listeners_) {
        if (event == name) {
            emit eventEmitted(QString::fromStdString(name), QString::fromStdString(json_payload));
            return;  // the page fans out to each of its listeners
        }
    }
}

void PageBridge::answer(int id, app::Answer answer) {
    emit replied(id, answer.ok, QString::fromStdString(answer.body));
}

void PageBridge::invoke(int id, const QString& command_text, const QString& args_json) {
    const std::string command = command_text.toStdString();
    const QUrl source = ops_.page_url();
    const context::RequestSource from{window_label_, window_label_, is_app_url(source)};
    const auto allowed = context::check_request(context_.permissions, from, command);
    if (!allowed) return answer(id, error(allowed.error()));

    nlohmann::json args = nlohmann::json::object();
    if (!args_json.isEmpty()) {
        args = nlohmann::json::parse(args_json.toStdString(), nullptr, false);
        if (args.is_discarded()) return answer(id, error("invalid args for command " + command + ": not JSON"));
    }

    if (!allowed->app_command) {
        auto result = run_shell_command(command, args, *allowed);
        if (!result) result = error("command " + command + " is not available in this shell");
        return answer(id, std::move(*result));
    }

    // Answered once, from whichever thread; delivered on ours, to this page only.
    auto done = std::make_shared<std::atomic_bool>(false);
    QPointer<PageBridge> self(this);
    const unsigned generation = generation_;
    app::Invocation call{command, std::move(args), [done, self, generation, id](app::Answer a) {
        if (done->exchange(true)) return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, id, a = std::move(a)]() mutable {
            if (self && self->generation_ == generation) self->answer(id, std::move(a));
        }, Qt::QueuedConnection);
    }};
    bool taken = false;
    try {
        taken = handler_ && handler_(call);
    } catch (const std::exception& e) {
        // A handler's fault fails the one call, not the shell.
        call.answer(error(e.what()));
        return;
    }
    if (!taken && !done->load()) call.answer(error("Command " + command + " not found"));
}

std::optional<app::Answer> PageBridge::run_shell_command(const std::string& command, const nlohmann::json& args,
                                                         const context::Allowed& allowed) {
    if (command == "plugin:event|listen") {
        const auto event = argument(args, command, "event", is_string, "a string");
        if (!event) return error(event.error());
        const int listener = next_listener_++;
        listeners_[listener] = event->get<std::string>();
        return reply(listener);
    }
    if (command == "plugin:event|unlisten") {
        const auto listener = argument(args, command, "eventId", is_integer, "an integer");
        if (!listener) return error(listener.error());
        listeners_.erase(listener->get<int>());
        return reply(nullptr);
    }
    if (command == "plugin:window|hide") {
        ops_.hide();
        return reply(nullptr);
    }
    if (command == "plugin:window|set_size") {
        const auto width = argument(args, command, "width", is_number, "a number");
        if (!width) return error(width.error());
        const auto height = argument(args, command, "height", is_number, "a number");
        if (!height) return error(height.error());
        const double w = width->get<double>(), h = height->get<double>();
        // QWIDGETSIZE_MAX bounds what a widget can be; nothing sensible is larger.
        if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384))
            return error(bad_args("width", command, "size out of range"));
        ops_.set_size(w, h);
        return reply(nullptr);
    }
    if (command == "plugin:window|start_dragging") {
        if (!ops_.start_dragging()) return error("the window cannot be dragged here");
        return reply(nullptr);
    }
    if (command == "plugin:window|internal_toggle_maximize") {
        // The window is not resizable, so there is nothing to toggle.
        return reply(nullptr);
    }
    if (command == "plugin:app|version") return reply(context_.package.version.text());
    if (command == "plugin:opener|open_url") {
        const auto url = argument(args, command, "url", is_string, "a string");
        if (!url) return error(url.error());
        const std::string text = url->get<std::string>();
        if (auto scoped = context::check_opener_url(allowed.global_scope, text); !scoped)
            return error(scoped.error());
        const QUrl target(QString::fromStdString(text), QUrl::StrictMode);
        if (auto refused = outward_address_refusal(target)) return error(std::move(*refused));
        if (!ops_.open_url(target)) return error("could not open " + text);
        return reply(nullptr);
    }
    return std::nullopt;
}

std::optional<std::string> PageBridge::open_external(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    const auto scope = context_.permissions.global_scopes.find("opener");
    const auto allowed = context::check_opener_url(
        scope == context_.permissions.global_scopes.end() ? std::nullopt : std::optional(scope->second), text);
    if (!allowed) return allowed.error();
    if (auto refused = outward_address_refusal(url)) return refused;
    if (!ops_.open_url(url)) return "could not open " + text;
    return std::nullopt;
}

}  // namespace tallymere::shell
