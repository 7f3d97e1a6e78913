#include "desktop_notifications.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString object_path = QStringLiteral("/org/freedesktop/Notifications");

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels, then the RGBA bytes.
struct ImageData {
    QImage image;
};

}  // namespace

Q_DECLARE_METATYPE(ImageData)

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
    const QImage rgba = data.image.convertToFormat(QImage::Format_RGBA8888);
    out.beginStructure();
    out << rgba.width() << rgba.height() << static_cast<int>(rgba.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    out.endStructure();
    return out;
}

// Only sent, never read back.
const QDBusArgument& operator>>(const QDBusArgument& in, ImageData&) { return in; }

}  // namespace

namespace tallymere::desktop {

DesktopNotifications::DesktopNotifications(NotificationIdentity identity) : identity_(std::move(identity)) {
    qDBusRegisterMetaType<ImageData>();
}

bool DesktopNotifications::available() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return false;
    if (daemon->isServiceRegistered(service)) return true;
    const QDBusReply<QStringList> activatable = daemon->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
}

void DesktopNotifications::send(const QString& title, const QString& body, std::function<void()> failed) const {
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), identity_.desktop_entry);
    if (!identity_.image.isNull()) hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{identity_.image}));

    QDBusMessage call = QDBusMessage::createMethodCall(service, object_path, service, QStringLiteral("Notify"));
    // replaces_id 0: every alert stays a notification of its own.
    call << identity_.app_name << 0u << identity_.icon_name << title << body << QStringList{} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* done) {
                         if (done->isError() && failed) failed();
                         done->deleteLater();
                     });
}

}  // namespace tallymere::desktop
