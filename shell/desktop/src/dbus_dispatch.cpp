#include "dbus_dispatch.hpp"

#include <QDBusConnection>
#include <QDBusVariant>

namespace tallymere::desktop::dbus {

namespace {

const QString properties_name = QStringLiteral("org.freedesktop.DBus.Properties");
const QString introspectable_name = QStringLiteral("org.freedesktop.DBus.Introspectable");

const Interface* find_interface(const std::vector<Interface>& list, const QString& name) {
    for (const Interface& i : list)
        if (i.name == name) return &i;
    return nullptr;
}

const Property* find_property(const Interface& in, const QString& name) {
    for (const Property& p : in.properties)
        if (p.name == name) return &p;
    return nullptr;
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

QString args_xml(const std::vector<Arg>& args, const char* direction) {
    QString out;
    for (const Arg& a : args) {
        out += QStringLiteral("<arg name=\"%1\" type=\"%2\"").arg(escaped(a.name), escaped(a.type));
        if (direction) out += QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction));
        out += QStringLiteral("/>");
    }
    return out;
}

// The property interface's three methods, over the object's own tables.
Interface properties_interface(const std::vector<Interface>& own) {
    auto owner = [&own](const QDBusMessage& call, const QString& name, QDBusMessage* failed) -> std::vector<const Interface*> {
        if (name.isEmpty()) {
            std::vector<const Interface*> all;
            for (const Interface& i : own) all.push_back(&i);
            return all;
        }
        if (const Interface* i = find_interface(own, name)) return {i};
        // The standard interfaces are known and hold no properties.
        if (name == properties_name || name == introspectable_name) return {};
        *failed = error(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                        QStringLiteral("no interface %1 on this object").arg(name));
        return {};
    };
    auto lookup = [owner](const QDBusMessage& call, QDBusMessage* failed) -> const Property* {
        const QString iface = call.arguments().value(0).toString();
        const QString name = call.arguments().value(1).toString();
        for (const Interface* i : owner(call, iface, failed))
            if (const Property* p = find_property(*i, name)) return p;
        if (failed->type() == QDBusMessage::InvalidMessage)
            *failed = error(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                            QStringLiteral("no property %1").arg(name));
        return nullptr;
    };
    return {properties_name,
            {
                {QStringLiteral("Get"),
                 {{QStringLiteral("interface_name"), QStringLiteral("s")}, {QStringLiteral("property_name"), QStringLiteral("s")}},
                 {{QStringLiteral("value"), QStringLiteral("v")}},
                 [lookup](const QDBusMessage& call) {
                     QDBusMessage failed;
                     const Property* p = lookup(call, &failed);
                     return p ? call.createReply(QVariant::fromValue(QDBusVariant(p->get()))) : failed;
                 }},
                {QStringLiteral("GetAll"),
                 {{QStringLiteral("interface_name"), QStringLiteral("s")}},
                 {{QStringLiteral("properties"), QStringLiteral("a{sv}")}},
                 [owner](const QDBusMessage& call) {
                     QDBusMessage failed;
                     const auto interfaces = owner(call, call.arguments().value(0).toString(), &failed);
                     if (failed.type() != QDBusMessage::InvalidMessage) return failed;
                     QVariantMap all;
                     for (const Interface* i : interfaces)
                         for (const Property& p : i->properties) all.insert(p.name, p.get());
                     return call.createReply(all);
                 }},
                {QStringLiteral("Set"),
                 {{QStringLiteral("interface_name"), QStringLiteral("s")},
                  {QStringLiteral("property_name"), QStringLiteral("s")},
                  {QStringLiteral("value"), QStringLiteral("v")}},
                 {},
                 [lookup](const QDBusMessage& call) {
                     QDBusMessage failed;
                     if (!lookup(call, &failed)) return failed;
                     return error(call, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                  QStringLiteral("property %1 is read-only").arg(call.arguments().value(1).toString()));
                 }},
            },
            {},
            {{QStringLiteral("PropertiesChanged"),
              {{QStringLiteral("interface_name"), QStringLiteral("s")},
               {QStringLiteral("changed_properties"), QStringLiteral("a{sv}")},
               {QStringLiteral("invalidated_properties"), QStringLiteral("as")}}}}};
}

Interface introspectable_interface(const std::vector<Interface>& all) {
    return {introspectable_name,
            {{QStringLiteral("Introspect"),
              {},
              {{QStringLiteral("xml_data"), QStringLiteral("s")}},
              [&all](const QDBusMessage& call) {
                  return call.createReply(QStringLiteral(
                                              "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                              " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
                                          introspection(all) + QStringLiteral("</node>\n"));
              }}},
            {},
            {}};
}

}  // namespace

QString signature_of(const std::vector<Arg>& args) {
    QString out;
    for (const Arg& a : args) out += a.type;
    return out;
}

QDBusMessage error(const QDBusMessage& call, const QString& name, const QString& text) {
    return call.createErrorReply(name, text);
}

QDBusMessage invalid_args(const QDBusMessage& call, const QString& text) {
    return error(call, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), text);
}

QDBusMessage answer(const std::vector<Interface>& own, const QDBusMessage& call) {
    if (call.type() != QDBusMessage::MethodCallMessage) return {};
    std::vector<Interface> all = own;
    all.push_back(properties_interface(own));
    all.push_back(introspectable_interface(all));

    const QString iface = call.interface();
    const QString member = call.member();
    const Method* method = nullptr;
    if (iface.isEmpty()) {
        // No interface named: the first method of that name.
        for (const Interface& i : all) {
            for (const Method& m : i.methods)
                if (!method && m.name == member) method = &m;
        }
    } else {
        const Interface* in = find_interface(all, iface);
        if (!in) {
            return error(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                         QStringLiteral("no interface %1 on this object").arg(iface));
        }
        for (const Method& m : in->methods)
            if (m.name == member) method = &m;
    }
    if (!method) {
        return error(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                     QStringLiteral("no method %1 in %2").arg(member, iface.isEmpty() ? QStringLiteral("any interface") : iface));
    }
    const QString expected = signature_of(method->in);
    if (call.signature() != expected) {
        return invalid_args(call, QStringLiteral("%1 takes arguments \"%2\", not \"%3\"").arg(member, expected, call.signature()));
    }
    return method->handle(call);
}

bool dispatch(const std::vector<Interface>& interfaces, const QDBusMessage& call, const QDBusConnection& connection) {
    const QDBusMessage reply = answer(interfaces, call);
    if (reply.type() == QDBusMessage::InvalidMessage) return false;
    if (call.isReplyRequired()) connection.send(reply);
    return true;
}

QString introspection(const std::vector<Interface>& interfaces) {
    QString out;
    for (const Interface& i : interfaces) {
        out += QStringLiteral("  <interface name=\"%1\">\n").arg(escaped(i.name));
        for (const Method& m : i.methods) {
            out += QStringLiteral("    <method name=\"%1\">%2%3</method>\n")
                       .arg(escaped(m.name), args_xml(m.in, "in"), args_xml(m.out, "out"));
        }
        for (const Signal& s : i.signal_list)
            out += QStringLiteral("    <signal name=\"%1\">%2</signal>\n").arg(escaped(s.name), args_xml(s.args, nullptr));
        for (const Property& p : i.properties) {
            out += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"read\"/>\n")
                       .arg(escaped(p.name), escaped(p.type));
        }
        out += QStringLiteral("  </interface>\n");
    }
    return out;
}

}  // namespace tallymere::desktop::dbus
