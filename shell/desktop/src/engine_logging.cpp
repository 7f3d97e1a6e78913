#include "engine_logging.hpp"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

namespace tallymere::desktop {

void quiet_engine_logging() {
    // The engine's start-up report and its sandbox note are informational;
    // the page's console goes to "js". Rules from the environment are read
    // after these and win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\n"
                                                    "default.info=false\n"
                                                    "js.info=false\n"
                                                    "js.debug=false\n"));
    // Chromium's own log lines (GPU probes under a virtual display and the
    // like). A --log-level of the user's comes later and wins.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3" + (flags.isEmpty() ? QByteArray() : " " + flags));
}

}  // namespace tallymere::desktop
