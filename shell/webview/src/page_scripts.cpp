#include "page_scripts.hpp"

#include <QFile>

namespace tallymere::shell {

namespace {

QString resource_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QWebEngineScript page_interface_script() {
    QString source;
    for (const char* path : {":/qtwebchannel/qwebchannel.js", ":/tallymere/js/ipc.js", ":/tallymere/js/drag_region.js",
                             ":/tallymere/js/link_opener.js"})
        source += resource_text(QString::fromLatin1(path)) + QStringLiteral("\n;\n");
    QWebEngineScript script;
    script.setName(QStringLiteral("tallymere-page-interface"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

QWebEngineScript no_peer_connections_script() {
    QWebEngineScript script;
    script.setName(QStringLiteral("tallymere-no-peer-connections"));
    script.setSourceCode(resource_text(QStringLiteral(":/tallymere/js/no_peer_connections.js")));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    return script;
}

}  // namespace tallymere::shell
