#include "engine_switches.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

namespace tallymere::desktop {

namespace {

void qputenv_if_unset(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

void add_engine_switches() {
    // One local page: no GPU work worth a GL context in the engine.
    QByteArray switches = "--disable-gpu";
    // The page makes no peer connections: WebRTC gets no UDP at all (no
    // STUN, no TURN over UDP, no ICE checks), whatever interfaces exist.
    switches += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // The page's own files come from our scheme handler, never the network,
    // so the engine gets a proxy that no one can listen on (port 0 refuses
    // every connection): what WebRTC still sends over TCP, from any frame,
    // has to go through it. Loopback addresses would bypass a proxy unless
    // the bypass list says otherwise.
    switches += " --proxy-server=http://127.0.0.1:0 --proxy-bypass-list=<-loopback>";
    // The zygote exists to start sandboxed renderers; without the sandbox it
    // only costs memory. With the sandbox the engine refuses --no-zygote.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) switches += " --no-zygote";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? switches : switches + " " + flags);
    // The engine's GL set-up sets this one for Mesa once our worker threads
    // run and read the environment. A new name can move the whole variable
    // table under a reader; replacing the value of a name that is already
    // there only swaps one entry, so the name is put there first, with the
    // engine's own value (a user's own value stays).
    qputenv_if_unset("force_s3tc_enable", "true");
}

namespace {

// The ways the engine takes to run without its sandbox: the variable, or the
// switch among its flags or among the program's arguments for it.
[[maybe_unused]] bool engine_sandbox_off() {
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return true;
    const QString no_sandbox = QStringLiteral("--no-sandbox");
    const QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).split(' ', Qt::SkipEmptyParts);
    if (flags.contains(no_sandbox)) return true;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype engine_args = args.indexOf(QStringLiteral("--webEngineArgs"));
    return engine_args >= 0 && args.mid(engine_args + 1).contains(no_sandbox);
}

}  // namespace

std::optional<std::string> engine_start_refusal() {
#if defined(Q_OS_LINUX)
    if (::getuid() == 0 && !engine_sandbox_off())
        return "the web engine's sandbox cannot run as root: start Tallymere as an ordinary user, or set "
               "QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox";
#endif
    return std::nullopt;
}

}  // namespace tallymere::desktop
