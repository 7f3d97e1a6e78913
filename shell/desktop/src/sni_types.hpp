#pragma once
// The D-Bus shapes that a StatusNotifierItem and its exported menu speak.
#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tallymere::desktop {

// (iiay): one size of an icon, ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// (sa(iiay)ss): icon name, icon, title, text.
struct SniToolTip {
    QString icon_name;
    SniPixmaps icon;
    QString title;
    QString text;
};

// (ia{sv}av): one menu entry with its properties and its children (each a
// variant holding a MenuLayout).
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QVariantList children;
};

// (ia{sv}): one entry's properties.
struct MenuProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuPropertiesList = QList<MenuProperties>;

// (ias): the names of properties an entry no longer has.
struct MenuPropertyNames {
    int id = 0;
    QStringList names;
};
using MenuPropertyNamesList = QList<MenuPropertyNames>;

// (isvu): one event from the host: entry, kind, data, time.
struct MenuEvent {
    int id = 0;
    QString kind;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

// Every size the icon has.
SniPixmaps sni_pixmaps(const QIcon& icon);
// Once, before any of these is sent.
void register_sni_types();

QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& value);
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& value);
QDBusArgument& operator<<(QDBusArgument& out, const MenuLayout& value);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuLayout& value);
QDBusArgument& operator<<(QDBusArgument& out, const MenuProperties& value);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuProperties& value);
QDBusArgument& operator<<(QDBusArgument& out, const MenuPropertyNames& value);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuPropertyNames& value);
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& value);

}  // namespace tallymere::desktop

Q_DECLARE_METATYPE(tallymere::desktop::SniPixmap)
Q_DECLARE_METATYPE(tallymere::desktop::SniToolTip)
Q_DECLARE_METATYPE(tallymere::desktop::MenuLayout)
Q_DECLARE_METATYPE(tallymere::desktop::MenuProperties)
Q_DECLARE_METATYPE(tallymere::desktop::MenuPropertyNames)
Q_DECLARE_METATYPE(tallymere::desktop::MenuEvent)
