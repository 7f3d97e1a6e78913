#include "local_page.hpp"

#include <QWebEngineNewWindowRequest>

#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

LocalPage::LocalPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open_external, QObject* parent)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {
    // Never opened in a view of ours: handed to the opener, or dropped.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { open_external_(request.requestedUrl()); });
}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return is_app_url(url);
}

}  // namespace tallymere::shell
