#include "local_page.hpp"

#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "local_request_filter.hpp"
#include "page_scripts.hpp"
#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

namespace {

void restrict(QWebEnginePage* page) {
    QWebEngineSettings* settings = page->settings();
    // The embedded files are all the page needs: no file: reads, no remote
    // reads past the usual cross-origin rules, no scripted pop-ups, no
    // request to any other address, no peer connections.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->setUrlRequestInterceptor(new LocalRequestFilter(page));
    page->scripts().insert(no_peer_connections_script());
}

// Takes in a new window so the engine can finish creating it, shows and
// loads nothing, and goes away. (A new window the engine creates and no page
// takes in leaves the opener waiting under a debugger.) The opener may script
// it while it exists, so it gets the page's own restrictions.
class DiscardedWindow : public QWebEnginePage {
public:
    DiscardedWindow(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        restrict(this);
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override {
        QTimer::singleShot(0, this, [this] { deleteLater(); });
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

}  // namespace

LocalPage::LocalPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open_external, QObject* parent)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {
    restrict(this);
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        request.openIn(new DiscardedWindow(this->profile(), this));
        // A script alone must not reach the desktop: only what the user
        // clicked or typed goes on.
        if (request.isUserInitiated()) open_external_(request.requestedUrl());
    });
}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_app_url(url)) return false;
    if (is_main_frame) emit documentReplacing();
    return true;
}

QWebEnginePage* LocalPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace tallymere::shell
