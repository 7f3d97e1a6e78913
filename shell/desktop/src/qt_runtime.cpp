#include "qt_runtime.hpp"

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <tallymere/context/embedded_files.hpp>
#include <tallymere/platform/platform.hpp>

#include "desktop_integration.hpp"
#include "engine_switches.hpp"
#include "single_instance.hpp"
#include "webview_window.hpp"

namespace tallymere::desktop {

namespace {

using namespace std::chrono_literals;

// A second launch waits this long for the running copy to take its hand-over.
constexpr auto hand_over_patience = 20s;

app::IconImage icon_image(const context::WindowIcon& icon) {
    return {icon.width, icon.height, std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end())};
}

std::vector<std::string> to_strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.toStdString());
    return out;
}

// Runs `then` once, soon after `widget` has painted, or after `patience`.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* widget, std::chrono::milliseconds patience, std::function<void()> then)
        : QObject(widget), then_(std::move(then)) {
        widget->installEventFilter(this);
        QTimer::singleShot(patience, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire() {
        if (auto then = std::exchange(then_, nullptr)) then();
        deleteLater();
    }

    std::function<void()> then_;
};

// The widget through which Qt shows a tray icon in an XEmbed tray; a tray
// host that speaks D-Bus draws the icon itself, and there is none.
QWidget* xembed_tray_widget() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (std::strcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget;
    return nullptr;
}

// The engine's start-up blocks the event loop for a few hundred
// milliseconds: give the icon its first paint before that.
constexpr auto tray_paint_patience = 500ms;

}  // namespace

QtRuntime::QtRuntime() = default;

QtRuntime::~QtRuntime() {
    shell_.shut_down();
    shell_.set_main_window(nullptr);
}

void QtRuntime::register_service(app::ServiceRegistration service) { services_.push_back(std::move(service)); }

void QtRuntime::set_invoke_handler(app::InvokeHandler handler) { invoke_handler_ = std::move(handler); }

void QtRuntime::set_setup_hook(app::SetupHook hook) { setup_hook_ = std::move(hook); }

app::ContextInfo QtRuntime::build_context() {
    context_.emplace(context::build_context(context::embedded_files()));
    const context::UpdaterSettings updater = context_->updater();
    return {context_->identity.product_name, context_->package.version.text(), updater.endpoints, updater.pubkey};
}

std::vector<std::string> QtRuntime::program_arguments() { return to_strings(QCoreApplication::arguments().mid(1)); }

void QtRuntime::create_main_window() {
    auto window = std::make_unique<WebviewWindow>(*context_);
    shell::MainWindow& page_window = window->window();
    page_window.set_invoke_handler(invoke_handler_);
    shell_.set_event_sink([&page_window](const std::string& name, const std::string& payload) {
        page_window.emit_event(name, payload);
    });
    window_ = std::move(window);
    shell_.set_main_window(window_.get());
}

void QtRuntime::start_page_after_tray() {
    auto start = [this] { window_->start_page(); };
    if (QWidget* tray = xembed_tray_widget()) new AfterFirstPaint(tray, tray_paint_patience, start);
    else QTimer::singleShot(0, start);
}

std::expected<int, std::string> QtRuntime::run_event_loop() {
    if (!context_) return std::unexpected("the application context was not built");
    if (auto refusal = engine_start_refusal()) return std::unexpected(std::move(*refusal));

    for (const auto& service : services_) {
        if (service.kind != app::ServiceKind::SingleInstance) continue;
        // Keyed to the folder the store uses: one copy per store.json.
        instance_ = std::make_unique<SingleInstance>(
            instance_address(QString::fromStdString(context_->identity.identifier), platform::app_data_folder()));
        QString error;
        const Launch self{QCoreApplication::arguments().mid(1), QDir::currentPath()};
        switch (instance_->claim(self, hand_over_patience, &error)) {
            case SingleInstance::Claim::HandedOver:
                return 0;
            case SingleInstance::Claim::Failed:
                return std::unexpected("single instance: " + error.toStdString());
            case SingleInstance::Claim::Primary:
                break;
        }
        instance_->on_launch([handler = service.on_second_instance](const Launch& launch) {
            if (handler) handler(to_strings(launch.arguments), launch.working_folder.toStdString());
        });
        shell_.set_before_restart([this] { instance_->release(); });
    }

    // Before the first window: X11's WM_CLASS takes its class from the
    // application name, and docks tie a window to the launcher whose
    // StartupWMClass (or desktop id) matches it. Wayland's app id follows
    // the desktop file name, the same identifier.
    QCoreApplication::setApplicationName(QString::fromStdString(context_->identity.identifier));
    shell_.set_default_window_icon(icon_image(context_->default_window_icon));
    integrate_with_desktop(shell_, *context_);
    create_main_window();

    // The window exists (hidden) for set-up, but the web engine's start-up,
    // the slowest step of all, waits until set-up has put up the tray icon
    // and the icon has been drawn.
    QTimer::singleShot(0, [this] {
        if (setup_hook_ && !setup_hook_()) {
            QCoreApplication::exit(101);
            return;
        }
        start_page_after_tray();
    });
    const int code = QApplication::exec();

    // app::run ends the process right after: leave the tray and free the claim now.
    shell_.shut_down();
    if (instance_) instance_->release();
    return code;
}

}  // namespace tallymere::desktop
