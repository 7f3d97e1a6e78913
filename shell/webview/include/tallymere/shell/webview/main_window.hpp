#pragma once
// Window "main": a frameless, fixed-size, always-on-top tool window (no
// taskbar button) showing the embedded page through app://localhost/.
// The page loads nothing but those files: no file: address, no remote or
// loopback one. A new window it opens goes to the link opener only when the
// user's click or key press asked for it.
//
// The page reaches the back end only through the object the shell injects
// into every page at document creation (main world):
//
//   window.__TALLYMERE_IPC__.invoke(command, args) -> Promise
//       command: text; args: a JSON-serialisable object (default {}).
//       Resolves with the reply's JSON value; rejects with the error text
//       itself (a string). Calls made before the channel is up are queued.
//   window.__TALLYMERE_IPC__.listen(event, handler) -> Promise<unlisten>
//       Subscribes to a named event (checked as "plugin:event|listen");
//       handler(payload, event) gets the parsed JSON payload. The promise
//       resolves with a function that removes the listener.
//
// Commands without the "plugin:" prefix go to the application's
// InvokeHandler (local content only); a declined one is rejected with
// "Command {} not found". "plugin:…" commands are checked against the
// permission data, and the shell runs those it offers:
//   plugin:event|listen {event} -> listener id, plugin:event|unlisten {event, eventId},
//   plugin:window|hide, plugin:window|set_size {width, height} (logical px),
//   plugin:window|start_dragging, plugin:window|internal_toggle_maximize (no-op),
//   plugin:app|version -> "1.1.1", plugin:opener|open_url {url} (refused
//   with user information, or for http and https without a host).
//
// Also injected: a press of the primary button directly on an element that
// carries the attribute `data-tallymere-drag-region` drags the window while
// the button is held (a click or tap, let go before the shell gets to it,
// moves nothing; a double click sends internal_toggle_maximize); a primary click on a link
// with target "_blank" (or with Ctrl or Shift) to an http, https, mailto or
// tel address is opened by the link opener instead of the page.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include "tallymere/app/invocation.hpp"
#include "tallymere/context/app_context.hpp"

class QWebEngineView;

namespace tallymere::shell {

class PageBridge;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Now: start the page with the window. Later: when start_page() is
    // called, so that the web engine's start-up can wait for other work.
    enum class PageStart { Now, Later };

    // Creates the window hidden. `context` must outlive the window.
    explicit MainWindow(const context::AppContext& context, QWidget* parent = nullptr,
                        PageStart page_start = PageStart::Now);
    ~MainWindow() override;

    // Starts the web engine, creates the web view and loads the page; once
    // only. Window thread only. Until then the window shows nothing, events
    // are dropped (no page listens yet) and the invoke handler is kept.
    void start_page();

    // Every call below may come from any thread; calls from another thread
    // are posted to the window's thread without waiting.
    void show_window();
    void hide_window();
    void focus_window();
    void set_always_on_top(bool on);
    // The page's listeners of `name` receive the payload (JSON text).
    void emit_event(const std::string& name, const std::string& json_payload);
    // Receives the application commands; without one every such call is
    // declined ("Command {} not found").
    void set_invoke_handler(app::InvokeHandler handler);
    // What gets the addresses the page may open (after the opener's checks);
    // the desktop's own opener unless set. Window thread only.
    using LinkOpener = std::function<bool(const QUrl&)>;
    void set_link_opener(LinkOpener opener) { link_opener_ = std::move(opener); }

    // Window thread only. A window asked to show before its page started
    // counts as shown; it maps with the view in it.
    bool is_window_visible() const;
    QWebEngineView* view() const { return view_; }

    // Shown again, the window is where it was hidden, and every native
    // window it maps with is kept out of taskbars.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    template <typename F>
    void on_window_thread(F&& f);
    bool start_dragging();
    // Moves the window up as far as its bottom is past the screen's
    // available area, never its top past the area's top.
    void keep_on_screen();

    const context::AppContext& context_;
    QWebEngineView* view_ = nullptr;
    PageBridge* bridge_ = nullptr;
    app::InvokeHandler invoke_handler_;  // until the bridge exists
    bool show_asked_ = false;            // before the view existed
    bool focus_asked_ = false;           // before the view existed
    LinkOpener link_opener_;
    bool shown_ = false;                // shown since the last hide
    std::optional<QPoint> last_place_;  // the frame's place when last hidden
    WId prepared_native_ = 0;           // the native window last kept out of taskbars
};

// The context's default window icon (also the tray's).
QIcon default_icon(const context::AppContext& context);

}  // namespace tallymere::shell
