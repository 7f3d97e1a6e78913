#include "asset_scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "tallymere/context/asset_request.hpp"
#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

AssetSchemeHandler::AssetSchemeHandler(const context::AssetProvider& assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!is_app_url(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // The path still percent-encoded: the asset rule decodes it itself.
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    auto served = context::serve_asset(assets_, std::string_view(path.constData(), path.size()));
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(reinterpret_cast<const char*>(served->bytes.data()), static_cast<qsizetype>(served->bytes.size()));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(served->content_type), buffer);
}

}  // namespace tallymere::shell
