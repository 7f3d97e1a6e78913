#pragma once
// The command dispatcher of the page and its seven commands.
#include <string>

#include "tallymere/app/app.hpp"
#include "tallymere/app/invocation.hpp"

namespace tallymere::app {

// Takes the seven command names (answering at once or from a task) and
// declines every other name. set_config fails with
// "設定の保存に失敗しました: {reason}" when the store cannot be written, and
// then changes nothing else; with "ログオン時の自動起動を変更できませんでした:
// {reason}" when start at logon could not be changed, after it has stored
// and applied the rest, the store holding the start at logon in effect.
bool invoke_handler(const AppHandle& app, Invocation& call);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(const std::string& command, const std::string& key, const std::string& reason);

}  // namespace tallymere::app
