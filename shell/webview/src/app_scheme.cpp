#include "tallymere/shell/webview/app_scheme.hpp"

#include <QWebEngineUrlScheme>

namespace tallymere::shell {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure and CORS-enabled so module scripts with `crossorigin` load.
    // Deliberately not a local scheme: the engine lets local content read
    // other local content (file: addresses), and a local scheme's own
    // loads fail once file: access is switched off. As an ordinary secure
    // origin the page reads its own files and no file: ones; no remote page
    // is ever shown in this view to load it from outside (LocalPage).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl app_url(const QString& path) {
    QUrl url;
    url.setScheme(kAppScheme);
    url.setHost(kAppHost);
    url.setPath(path.startsWith('/') ? path : "/" + path);
    return url;
}

bool is_app_url(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

}  // namespace tallymere::shell
