#include "tallymere/app/commands.hpp"

#include <memory>
#include <utility>

#include "tallymere/app/refresh.hpp"
#include "tallymere/app/tray.hpp"
#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_value_read.hpp"
#include "tallymere/core/normalize.hpp"
#include "tallymere/core/store.hpp"
#include "tasks.hpp"

namespace tallymere::app {
namespace {

using Reply = std::function<void(Answer)>;

constexpr std::string_view save_failed_prefix = "設定の保存に失敗しました: ";
constexpr std::string_view autostart_failed_prefix = "ログオン時の自動起動を変更できませんでした: ";

std::string json_language(bool english) { return english ? "\"en\"" : "\"ja\""; }

// The page's argument `key`, or the argument error.
std::expected<nlohmann::json, std::string> page_argument(const Invocation& call, const std::string& key) {
    const std::string& command = call.command;
    if (!call.args) {
        return std::unexpected(invalid_args(command, key,
                                            "command " + command + " expected a value for key " + key +
                                                " but the IPC call used a bytes payload"));
    }
    if (!call.args->is_object() || !call.args->contains(key)) {
        return std::unexpected(invalid_args(command, key, "command " + command + " missing required key " + key));
    }
    return call.args->at(key);
}

template <class T>
std::expected<T, std::string> typed_argument(const Invocation& call, const std::string& key,
                                             std::expected<T, std::string> (*read)(const nlohmann::json&)) {
    auto value = page_argument(call, key);
    if (!value) return std::unexpected(value.error());
    auto typed = read(*value);
    if (!typed) return std::unexpected(invalid_args(call.command, key, typed.error()));
    return typed;
}

// Runs `body(app, reply)` as a task; a task that cannot start is answered
// with an error at once.
template <class Body>
void answer_from_task(const AppHandle& app, const Invocation& call, Body body) {
    auto reply = std::make_shared<Reply>(call.answer);
    const bool started = start_task(app, [reply, body = std::move(body)](const AppHandle& a) mutable {
        body(a, *reply);
    });
    if (!started) (*reply)(Answer::reject("unable to start command " + call.command));
}

void set_config_steps(const AppHandle& app, AppConfig submitted, const Reply& reply) {
    const AppConfig previous = load_config(app->data_folder);
    AppConfig config = normalize_config(std::move(submitted));
    // Nothing is applied that the store does not hold: the page keeps its
    // dialog open with the user's entries.
    if (auto saved = save_config(app->data_folder, config); !saved) {
        reply(Answer::reject(std::string(save_failed_prefix) + saved.error()));
        return;
    }

    // A start at logon that could not be changed is reported, and the store
    // keeps what is in effect; the other settings are saved and applied.
    const ShellError autostart_error =
        config.autostart ? app->shell.enable_autostart() : app->shell.disable_autostart();
    if (autostart_error) {
        config.autostart = app->shell.autostart_enabled();
        (void)save_config(app->data_folder, config);
    }
    apply_always_on_top(app, config.always_on_top);
    relabel_tray_menu(app, english_for(*app, config.language));

    if (auto slot = app->state.get<PendingUpdateSlot>()) {
        std::optional<std::string> version;
        {
            std::lock_guard lock(slot->cell->mutex);
            if (slot->cell->update) version = slot->cell->update->release.version;
        }
        if (version) (void)rebuild_tray_menu(app, *version);
    }
    if (auto sender = app->state.get<IntervalSender>()) (void)sender->send(config.interval_minutes);

    const bool force = previous.claude_enabled != config.claude_enabled || previous.codex_enabled != config.codex_enabled;
    (void)refresh_usage(app, force);
    if (autostart_error) {
        reply(Answer::reject(std::string(autostart_failed_prefix) + *autostart_error));
        return;
    }
    reply(Answer::reply(app_config_to_json(config)));
}

void apply_update_steps(const AppHandle& app, const Reply& reply) {
    std::optional<PendingUpdate> held;
    if (auto slot = app->state.get<PendingUpdateSlot>()) {
        std::lock_guard lock(slot->cell->mutex);
        held = slot->cell->update;
    }
    if (!held) {
        reply(Answer::reject("適用可能なアップデートがありません"));
        return;
    }
    auto installed = app->install_update(*held);
    if (!installed) {
        reply(Answer::reject("インストール失敗: " + installed.error()));
        return;
    }
    app->shell.restart();
}

}  // namespace

std::string invalid_args(const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

bool invoke_handler(const AppHandle& app, Invocation& call) {
    const std::string& name = call.command;
    if (name == "quit_app") {
        app->shell.exit(0);
        call.answer(Answer::reply("null"));
    } else if (name == "get_config") {
        call.answer(Answer::reply(app_config_to_json(load_config(app->data_folder))));
    } else if (name == "effective_language") {
        call.answer(Answer::reply(json_language(english_for(*app, load_config(app->data_folder).language))));
    } else if (name == "resolve_language") {
        auto lang = typed_argument<std::string>(call, "lang", json_io::read_string);
        if (!lang) {
            call.answer(Answer::reject(lang.error()));
        } else {
            call.answer(Answer::reply(json_language(english_for(*app, *lang))));
        }
    } else if (name == "refresh_now") {
        auto force = typed_argument<bool>(call, "force", json_io::read_bool);
        if (!force) {
            call.answer(Answer::reject(force.error()));
            return true;
        }
        answer_from_task(app, call, [force = *force](const AppHandle& a, const Reply& reply) {
            reply(Answer::reply(usage_list_json(refresh_usage(a, force))));
        });
    } else if (name == "set_config") {
        auto value = page_argument(call, "cfg");
        if (!value) {
            call.answer(Answer::reject(value.error()));
            return true;
        }
        auto config = parse_config_arg(*value);
        if (!config) {
            call.answer(Answer::reject(invalid_args(call.command, "cfg", config.error().message)));
            return true;
        }
        answer_from_task(app, call, [config = std::move(*config)](const AppHandle& a, const Reply& reply) mutable {
            set_config_steps(a, std::move(config), reply);
        });
    } else if (name == "apply_update") {
        answer_from_task(app, call, apply_update_steps);
    } else {
        return false;
    }
    return true;
}

}  // namespace tallymere::app
