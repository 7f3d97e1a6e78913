#include "desktop_opener.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace tallymere::shell {

bool open_with_desktop(const QUrl& url) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // What Qt's opener would run too, but with our streams kept to ourselves.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        QProcess process;
        process.setProgram(opener);
        process.setArguments({QString::fromLatin1(url.toEncoded())});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    }
#endif
    return QDesktopServices::openUrl(url);
}

}  // namespace tallymere::shell
