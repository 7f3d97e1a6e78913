#include "engine_switches.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace tallymere::desktop {

void add_engine_switches() {
    // One local page: no GPU work worth a GL context in the engine.
    QByteArray switches = "--disable-gpu";
    // The page makes no peer connections: WebRTC gets no UDP at all (no
    // STUN, no TURN over UDP, no ICE checks), whatever interfaces exist.
    switches += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // The zygote exists to start sandboxed renderers; without the sandbox it
    // only costs memory. With the sandbox the engine refuses --no-zygote.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) switches += " --no-zygote";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? switches : switches + " " + flags);
}

}  // namespace tallymere::desktop
