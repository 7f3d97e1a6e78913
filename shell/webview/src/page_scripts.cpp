#include "page_scripts.hpp"

#include <QFile>

namespace tallymere::shell {

namespace {

QString resource_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// A script of ours, run first thing in a document of the page's own world.
QWebEngineScript document_creation_script(const QString& name, const QString& source, bool sub_frames) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(sub_frames);
    return script;
}

}  // namespace

QWebEngineScript page_interface_script() {
    QString source;
    for (const char* path : {":/qtwebchannel/qwebchannel.js", ":/tallymere/js/ipc.js", ":/tallymere/js/drag_region.js",
                             ":/tallymere/js/link_opener.js"})
        source += resource_text(QString::fromLatin1(path)) + QStringLiteral("\n;\n");
    return document_creation_script(QStringLiteral("tallymere-page-interface"), source, false);
}

QWebEngineScript no_peer_connections_script() {
    return document_creation_script(QStringLiteral("tallymere-no-peer-connections"),
                                    resource_text(QStringLiteral(":/tallymere/js/no_peer_connections.js")), true);
}

}  // namespace tallymere::shell
