// Window "main" with a test command handler, for the real-window tests:
//   probe_echo {…}         resolves with its arguments
//   probe_fail {reason}    rejects with "probe failed: <reason>"
//   probe_emit {event, payload}  emits the event from a worker thread, then resolves null
//   probe_on_top {on}      sets always-on-top, then resolves null
// Addresses given to the link opener are not opened: each is sent to the
// page as the event "probe-opened" with the address as payload.
#include <QApplication>
#include <QUrl>

#include <thread>

#include "tallymere/context/app_context.hpp"
#include "tallymere/shell/webview/app_scheme.hpp"
#include "tallymere/shell/webview/main_window.hpp"

int main(int argc, char** argv) {
    tallymere::shell::register_app_scheme();
    QApplication app(argc, argv);
    const tallymere::context::AppContext context =
        tallymere::context::build_context(tallymere::context::embedded_files());
    tallymere::shell::MainWindow window(context);

    window.set_link_opener([&window](const QUrl& url) {
        window.emit_event("probe-opened", nlohmann::json(url.toString().toStdString()).dump());
        return true;
    });

    window.set_invoke_handler([&window](tallymere::app::Invocation& call) {
        const nlohmann::json args = call.args.value_or(nlohmann::json::object());
        if (call.command == "probe_echo") {
            call.answer({true, args.dump()});
        } else if (call.command == "probe_fail") {
            call.answer({false, "probe failed: " + args.value("reason", std::string("no reason"))});
        } else if (call.command == "probe_emit") {
            std::thread([&window, args, answer = call.answer] {
                window.emit_event(args.value("event", std::string("probe-event")),
                                  args.value("payload", nlohmann::json()).dump());
                answer({true, "null"});
            }).detach();
        } else if (call.command == "probe_on_top") {
            window.set_always_on_top(args.value("on", true));
            call.answer({true, "null"});
        } else {
            return false;
        }
        return true;
    });
    window.show_window();
    return app.exec();
}

