#!/usr/bin/python3
"""A tray host of the StatusNotifierItem kind, for the end-to-end tests.

Owns org.kde.StatusNotifierWatcher on the session bus (the test starts it
on the program's private bus), registers itself as the host, takes item
registrations and drops items whose owner leaves the bus. It prints one JSON
line per event on standard output ({"event": ...}) and answers one JSON
command per line on standard input with one JSON line ({"reply": ...}):

  {"cmd": "items"}                       every item: properties, menu labels
  {"cmd": "activate"}                    left click on the first item
  {"cmd": "click", "label": "Exit"}      a click on that menu entry (Event)
  {"cmd": "click", "label": "Exit", "group": true}
                                         the same sent as libdbusmenu does (EventGroup)
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from bus_json import ITEM, WATCHER, emit, plain

MENU = "com.canonical.dbusmenu"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []  # [(service, path)]
        self.name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(self.name, "/StatusNotifierWatcher")
        self.host = dbus.service.BusName(f"org.kde.StatusNotifierHost-{os.getpid()}", bus)
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A well-known or unique name (then at the usual path), or a path of the sender.
        if service.startswith("/"):
            item = (str(sender), str(service))
        else:
            item = (str(service), "/StatusNotifierItem")
        if item not in self.items:
            self.items.append(item)
        emit({"event": "registered", "service": item[0], "path": item[1], "sender": str(sender)})
        self.StatusNotifierItemRegistered(item[0] + item[1])

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([s + p for s, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # dbus-python lists no properties; Qt reads IsStatusNotifierHostRegistered
    # only when the watcher's introspection names it.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        props = ('<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
                 '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                 '<property name="ProtocolVersion" type="i" access="read"/>')
        return xml.replace(f'<interface name="{WATCHER}">', f'<interface name="{WATCHER}">{props}', 1)

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if name in (i[0],)]:
            self.items.remove(item)
            emit({"event": "unregistered", "service": item[0]})
            self.StatusNotifierItemUnregistered(item[0] + item[1])

    # Commands from the test.
    def describe(self, service, path):
        obj = self.bus.get_object(service, path)
        props = plain(obj.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE))
        menu = []
        if props.get("Menu"):
            layout = self.bus.get_object(service, props["Menu"]).GetLayout(
                0, -1, dbus.Array(["label", "visible", "type"], signature="s"), dbus_interface=MENU)
            menu = [
                {"id": int(child[0]), "label": str(child[1].get("label", "")),
                 "visible": bool(child[1].get("visible", True)), "type": str(child[1].get("type", "standard"))}
                for child in layout[1][2]
            ]
        return {"service": service, "path": path, "props": props, "menu": menu}

    def command(self, cmd):
        if cmd["cmd"] == "items":
            return {"items": [self.describe(s, p) for s, p in self.items]}
        service, path = self.items[0]
        if cmd["cmd"] == "activate":
            self.bus.get_object(service, path).Activate(0, 0, dbus_interface=ITEM)
            return {"ok": True}
        if cmd["cmd"] == "click":
            item = self.describe(service, path)
            entry = next(e for e in item["menu"] if e["label"] == cmd["label"])
            menu = self.bus.get_object(service, item["props"]["Menu"])
            event = (dbus.Int32(entry["id"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
            if cmd.get("group"):
                errors = menu.EventGroup(dbus.Array([dbus.Struct(event, signature="isvu")], signature="(isvu)"),
                                         dbus_interface=MENU)
                return {"ok": True, "idErrors": [int(i) for i in errors]}
            menu.Event(*event, dbus_interface=MENU)
            return {"ok": True}
        return {"error": f"unknown command {cmd['cmd']}"}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    loop = GLib.MainLoop()

    def on_input(source, _condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        try:
            reply = watcher.command(json.loads(line))
        except Exception as e:  # the test reads the failure
            reply = {"error": repr(e)}
        emit({"reply": reply})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    watcher.StatusNotifierHostRegistered()
    emit({"event": "ready"})
    loop.run()


if __name__ == "__main__":
    main()
