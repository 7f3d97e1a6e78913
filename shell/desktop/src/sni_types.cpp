#include "sni_types.hpp"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

namespace tallymere::desktop {

SniPixmaps sni_pixmaps(const QIcon& icon) {
    SniPixmaps out;
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        SniPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.argb.resize(image.width() * image.height() * 4);
        auto* to = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) *to++ = qToBigEndian(row[x]);
        }
        out.push_back(std::move(pixmap));
    }
    return out;
}

void register_sni_types() {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuProperties>();
    qDBusRegisterMetaType<MenuPropertiesList>();
    qDBusRegisterMetaType<MenuPropertyNames>();
    qDBusRegisterMetaType<MenuPropertyNamesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
}

QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& value) {
    out.beginStructure();
    out << value.width << value.height << value.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& value) {
    in.beginStructure();
    in >> value.width >> value.height >> value.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& value) {
    out.beginStructure();
    out << value.icon_name << value.icon << value.title << value.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& value) {
    in.beginStructure();
    in >> value.icon_name >> value.icon >> value.title >> value.text;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuLayout& value) {
    out.beginStructure();
    out << value.id << value.properties;
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QVariant& child : value.children) out << QDBusVariant(child);
    out.endArray();
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuLayout& value) {
    in.beginStructure();
    in >> value.id >> value.properties >> value.children;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuProperties& value) {
    out.beginStructure();
    out << value.id << value.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuProperties& value) {
    in.beginStructure();
    in >> value.id >> value.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuPropertyNames& value) {
    out.beginStructure();
    out << value.id << value.names;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuPropertyNames& value) {
    in.beginStructure();
    in >> value.id >> value.names;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& value) {
    out.beginStructure();
    out << value.id << value.kind << value.data << value.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& value) {
    in.beginStructure();
    in >> value.id >> value.kind >> value.data >> value.timestamp;
    in.endStructure();
    return in;
}

}  // namespace tallymere::desktop
