#pragma once
// The object the page talks to over the web channel ("tallymere"): checks
// each request against the permission data, runs the shell's own commands
// and hands application commands to the InvokeHandler.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "tallymere/app/invocation.hpp"
#include "tallymere/context/app_context.hpp"
#include "tallymere/context/permission_check.hpp"

namespace tallymere::shell {

// What the page's window commands do to the window.
struct WindowOps {
    std::function<void()> hide;
    std::function<void(double width, double height)> set_size;
    std::function<bool()> start_dragging;
    std::function<QUrl()> page_url;  // address of the content making the request
    std::function<bool(const QUrl&)> open_url;
};

class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(const context::AppContext& context, std::string window_label, WindowOps ops, QObject* parent);

    void set_invoke_handler(app::InvokeHandler handler) { handler_ = std::move(handler); }
    // Sends the event to the page when it listens to it. GUI thread only.
    void emit_event(const std::string& name, const std::string& json_payload);
    // A new document: its listeners and unanswered calls are gone.
    void reset_page();
    // Opens `url` through the link opener when its scope allows it.
    std::optional<std::string> open_external(const QUrl& url);

    // Called by the page.
    Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

signals:
    void replied(int id, bool ok, const QString& body);
    void eventEmitted(const QString& name, const QString& payload);

private:
    void answer(int id, app::Answer answer);
    std::optional<app::Answer> run_shell_command(const std::string& command, const nlohmann::json& args,
                                                 const context::Allowed& allowed);

    const context::AppContext& context_;
    std::string window_label_;
    WindowOps ops_;
    app::InvokeHandler handler_;
    unsigned generation_ = 0;
    int next_listener_ = 1;
    std::map<int, std::string> listeners_;  // listener id -> event name
};

}  // namespace tallymere::shell
