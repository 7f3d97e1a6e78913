#include "local_request_filter.hpp"

#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

void LocalRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!is_app_url(info.requestUrl())) info.block(true);
}

}  // namespace tallymere::shell
