#include "tallymere/shell/webview/main_window.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QTimer>
#include <QImage>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include "asset_scheme_handler.hpp"
#include "desktop_opener.hpp"
#include "local_page.hpp"
#include "page_bridge.hpp"
#include "page_scripts.hpp"
#include "pointer_buttons.hpp"
#include "taskbar_state.hpp"
#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

namespace {

Qt::WindowFlags flags_for(const context::WindowDefinition& def) {
    Qt::WindowFlags flags = Qt::Window;
    if (!def.decorations) flags |= Qt::FramelessWindowHint;
    if (def.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    // A tool window has no taskbar button.
    if (def.skip_taskbar) flags |= Qt::Tool;
    return flags;
}

QSize logical_size(double width, double height) {
    return QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

// The part of the screen a window may take. Qt rounds the available area to
// whole logical pixels, each edge on its own: at twice the scale, a panel 29
// pixels high leaves an area that ends half a logical pixel past the screen.
QRect usable_area(const QScreen& screen) { return screen.availableGeometry().intersected(screen.geometry()); }

}  // namespace

MainWindow::MainWindow(const context::AppContext& context, QWidget* parent, PageStart page_start)
    : QWidget(parent, flags_for(context.main_window())), context_(context), link_opener_(open_with_desktop) {
    const context::WindowDefinition& def = context.main_window();
    setWindowTitle(QString::fromStdString(def.title));
    setWindowIcon(default_icon(context));
    if (def.resizable) resize(logical_size(def.width, def.height));
    else setFixedSize(logical_size(def.width, def.height));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (page_start == PageStart::Now) start_page();
}

void MainWindow::start_page() {
    if (view_) return;
    const context::WindowDefinition& def = context_.main_window();
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (!profile->urlSchemeHandler(kAppScheme))
        profile->installUrlSchemeHandler(kAppScheme, new AssetSchemeHandler(context_.assets, profile));

    view_ = new QWebEngineView(this);
    WindowOps ops;
    ops.hide = [this] { hide(); };
    ops.set_size = [this](double w, double h) {
        QSize size = logical_size(w, h);
        // never taller than the screen leaves room for (the page also asks
        // for no more, but it learns the rounded-up height)
        if (const QScreen* on = screen()) size.setHeight(std::min(size.height(), usable_area(*on).height()));
        if (context_.main_window().resizable) resize(size);
        else setFixedSize(size);
        keep_on_screen();
    };
    ops.start_dragging = [this] { return start_dragging(); };
    ops.page_url = [this] { return view_->page()->url(); };
    ops.open_url = [this](const QUrl& url) { return link_opener_(url); };
    bridge_ = new PageBridge(context_, def.label, std::move(ops), this);
    if (invoke_handler_) bridge_->set_invoke_handler(std::move(invoke_handler_));

    auto* page = new LocalPage(profile, [this](const QUrl& url) { bridge_->open_external(url); }, view_);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("tallymere"), bridge_);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    page->scripts().insert(page_interface_script());
    connect(page, &LocalPage::documentReplacing, bridge_, &PageBridge::reset_page);
    view_->setPage(page);

    layout()->addWidget(view_);
    view_->load(app_url(QString::fromStdString(def.url)));

    // Shown only now that the view draws in it: a window shown before is
    // made again by Qt for the view's way of drawing, and maps twice.
    if (std::exchange(show_asked_, false)) show();
    if (std::exchange(focus_asked_, false)) {
        raise();
        activateWindow();
        view_->setFocus();
    }
}

void MainWindow::keep_on_screen() {
    const QScreen* on = screen();
    if (!on || !isVisible()) return;
    const QRect area = usable_area(*on);
    const QRect frame = frameGeometry();
    if (frame.bottom() <= area.bottom()) return;
    move(x(), y() - std::min(frame.bottom() - area.bottom(), frame.top() - area.top()));
}

MainWindow::~MainWindow() = default;

template <typename F>
void MainWindow::on_window_thread(F&& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void MainWindow::show_window() {
    on_window_thread([this] {
        if (view_) show();
        else show_asked_ = true;
    });
}

void MainWindow::hide_window() {
    on_window_thread([this] {
        show_asked_ = false;
        focus_asked_ = false;
        hide();
    });
}

void MainWindow::focus_window() {
    on_window_thread([this] {
        if (!view_) {
            focus_asked_ = true;
            return;
        }
        raise();
        activateWindow();
        view_->setFocus();
    });
}

void MainWindow::set_always_on_top(bool on) {
    on_window_thread([this, on] {
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
        // Changed in place: QWidget::setWindowFlag would make the native
        // window again, which unmaps it and maps a new one. The widget keeps
        // the flags it is made with later; a native window takes the change
        // as it is (the window manager's "above" state on X11).
        const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
        overrideWindowFlags(flags);
        if (QWindow* native = windowHandle()) native->setFlags(flags);
    });
}

void MainWindow::emit_event(const std::string& name, const std::string& json_payload) {
    // Before the page exists nothing listens yet.
    on_window_thread([this, name, json_payload] {
        if (bridge_) bridge_->emit_event(name, json_payload);
    });
}

void MainWindow::set_invoke_handler(app::InvokeHandler handler) {
    on_window_thread([this, handler = std::move(handler)]() mutable {
        if (bridge_) bridge_->set_invoke_handler(std::move(handler));
        else invoke_handler_ = std::move(handler);
    });
}

bool MainWindow::is_window_visible() const { return isVisible() || show_asked_; }

bool MainWindow::start_dragging() {
    // The page asks on the press, and its request comes a moment later: a
    // click or a tap is over by then. A window manager's move begun after
    // the release follows the pointer until the next click.
    if (!primary_button_held()) return false;
    if (windowHandle() && windowHandle()->startSystemMove()) return true;
    // Without a window manager that moves windows for us (X11 without
    // _NET_WM_MOVERESIZE), follow the pointer until the button is let go.
    if (QGuiApplication::platformName() == "wayland") return false;
    const QPoint offset = QCursor::pos() - frameGeometry().topLeft();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, offset] {
        if (!primary_button_held()) {
            timer->deleteLater();
            return;
        }
        move(QCursor::pos() - offset);
    });
    timer->start(10);
    return true;
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shown_ = true;
    QWindow* native = windowHandle();
    if (event->spontaneous() || !native) return;
    // Told each time it maps, or a window manager that places windows anew
    // at every map (openbox) moves it: Qt sends a position in the size hints
    // only once one was given. The first place stays the window system's.
    if (last_place_) native->setFramePosition(*last_place_);
    if (context_.main_window().skip_taskbar) {
        skip_taskbar_before_map(native->winId());
        prepared_native_ = native->winId();
    }
}

void MainWindow::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // After an always-on-top change Qt's X11 back end maps a new native
    // window in place of the one prepared above; that one is asked mapped.
    QWindow* native = windowHandle();
    if (!visible || !native || !context_.main_window().skip_taskbar || native->winId() == prepared_native_) return;
    skip_taskbar_while_mapped(native->winId());
    prepared_native_ = native->winId();
}

void MainWindow::hideEvent(QHideEvent* event) {
    if (std::exchange(shown_, false)) last_place_ = frameGeometry().topLeft();
    QWidget::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closed by the system: the window is kept and only hidden, so the tray
    // can show it again.
    event->ignore();
    hide();
}

QIcon default_icon(const context::AppContext& context) {
    const context::WindowIcon& icon = context.default_window_icon;
    const QImage image(icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
                       static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace tallymere::shell
