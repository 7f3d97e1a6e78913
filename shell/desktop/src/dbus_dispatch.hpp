#pragma once
// The interfaces of one object exported on the session bus, as tables: each
// method with its argument signature, each (read-only) property with its type,
// each signal. Any program on the bus may call the object, so every call is
// matched against the tables and always answered, with the standard D-Bus
// error when it does not fit. Properties and Introspectable come from the
// same tables.
#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace tallymere::desktop::dbus {

struct Arg {
    QString name;
    QString type;  // one complete D-Bus type
};

inline Arg arg(const char* name, const char* type) { return {QString::fromLatin1(name), QString::fromLatin1(type)}; }

struct Method {
    QString name;
    std::vector<Arg> in;
    std::vector<Arg> out;
    // Called only with arguments of the signature `in`; returns the reply
    // or an error reply made from the call.
    std::function<QDBusMessage(const QDBusMessage& call)> handle;
};

struct Property {
    QString name;
    QString type;
    // A value that marshals as `type`.
    std::function<QVariant()> get;
};

struct Signal {
    QString name;
    std::vector<Arg> args;
};

struct Interface {
    QString name;
    std::vector<Method> methods;
    std::vector<Property> properties;
    std::vector<Signal> signal_list;
};

// The answer to `call` on an object made of `interfaces`; org.freedesktop.DBus.
// Properties and org.freedesktop.DBus.Introspectable are answered here too.
QDBusMessage answer(const std::vector<Interface>& interfaces, const QDBusMessage& call);

// Sends the answer unless the caller asked for none. Always true: nothing is
// left for Qt to answer.
bool dispatch(const std::vector<Interface>& interfaces, const QDBusMessage& call, const QDBusConnection& connection);

// The object's own interfaces as introspection XML (without the node element).
QString introspection(const std::vector<Interface>& interfaces);

QString signature_of(const std::vector<Arg>& args);

// An error reply to `call` with a standard or protocol error name.
QDBusMessage error(const QDBusMessage& call, const QString& name, const QString& text);
QDBusMessage invalid_args(const QDBusMessage& call, const QString& text);

}  // namespace tallymere::desktop::dbus
