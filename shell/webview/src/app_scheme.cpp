#include "tallymere/shell/webview/app_scheme.hpp"

#include <QWebEngineUrlScheme>

namespace tallymere::shell {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure and CORS-enabled so module scripts with `crossorigin` load;
    // local so nothing remote may embed or load it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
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
