#pragma once
// Serves app://localhost/… from the embedded files.
#include <QWebEngineUrlSchemeHandler>

#include "tallymere/context/asset_provider.hpp"

namespace tallymere::shell {

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const context::AssetProvider& assets, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const context::AssetProvider& assets_;
};

}  // namespace tallymere::shell
