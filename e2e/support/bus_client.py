#!/usr/bin/python3
"""Another client on the session bus, for the end-to-end tests: reads the
StatusNotifierItems that the running watcher knows and makes raw calls to
any object with the signature and arguments the test gives.

It prints {"event": "ready"} once connected and answers one JSON command per
line on standard input with one JSON line ({"reply": ...}):

  {"cmd": "items"}         [{service, path, props, menu}] of every registered item
  {"cmd": "call", "dest": ..., "path": ..., "interface": ... or null,
   "member": ..., "signature": "ii", "args": [...], "timeout": 5}
                           {"ok": true, "value": [...], "ms": ...} or
                           {"ok": false, "name": "org.freedesktop.DBus.Error...", "message": ..., "ms": ...}

Arguments are converted by the signature: JSON arrays become D-Bus arrays
or structs, objects become dictionaries; a "v" takes the JSON value's own
type (integer, string, boolean).
"""
import json
import sys
import time

import dbus

from bus_json import ITEM, WATCHER, emit, plain


def convert(value, sig):
    """A JSON value as the D-Bus value of the single complete type `sig`."""
    if sig.startswith("a{"):
        key, val = list(dbus.Signature(sig[2:-1]))
        return dbus.Dictionary({convert(k, key): convert(v, val) for k, v in value.items()}, signature=sig[2:-1])
    if sig.startswith("a"):
        return dbus.Array([convert(v, sig[1:]) for v in value], signature=sig[1:])
    if sig.startswith("("):
        parts = list(dbus.Signature(sig[1:-1]))
        return dbus.Struct(tuple(convert(v, t) for v, t in zip(value, parts)), signature=sig[1:-1])
    if sig == "v":
        if isinstance(value, bool):
            return dbus.Boolean(value, variant_level=1)
        if isinstance(value, int):
            return dbus.Int32(value, variant_level=1)
        return dbus.String(str(value), variant_level=1)
    return value


class Client:
    def __init__(self):
        self.bus = dbus.SessionBus()

    def items(self):
        watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher")
        names = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE)
        out = []
        for name in names:
            service, slash, path = str(name).partition("/")
            path = "/" + path if slash else "/StatusNotifierItem"
            props = plain(self.bus.get_object(service, path).GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE))
            out.append({"service": service, "path": path, "props": props})
        return out

    def call(self, cmd):
        signature = cmd.get("signature", "")
        args = [convert(v, t) for v, t in zip(cmd.get("args", []), dbus.Signature(signature))]
        started = time.monotonic()
        try:
            value = self.bus.call_blocking(cmd["dest"], cmd["path"], cmd.get("interface"), cmd["member"],
                                           signature, args, timeout=cmd.get("timeout", 5))
            result = {"ok": True, "value": plain(value if isinstance(value, tuple) else (value,) if value is not None else ())}
        except dbus.exceptions.DBusException as e:
            result = {"ok": False, "name": e.get_dbus_name(), "message": e.get_dbus_message()}
        result["ms"] = round((time.monotonic() - started) * 1000)
        return result


def main():
    client = Client()
    emit({"event": "ready"})
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
            if cmd["cmd"] == "items":
                reply = {"items": client.items()}
            elif cmd["cmd"] == "call":
                reply = client.call(cmd)
            else:
                reply = {"error": f"unknown command {cmd['cmd']}"}
        except Exception as e:  # the test reads the failure
            reply = {"error": repr(e)}
        emit({"reply": reply})


if __name__ == "__main__":
    main()
