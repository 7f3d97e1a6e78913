#pragma once
// Lets the page load nothing but the embedded files: every request of the
// page (documents, frames, scripts, images, fetch, XHR, sockets) for any
// other address is blocked before it leaves the engine.
#include <QWebEngineUrlRequestInterceptor>

namespace tallymere::shell {

class LocalRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace tallymere::shell
