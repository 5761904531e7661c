#!/usr/bin/python3
"""A stand-in file manager for the folder tests: file_manager.py LOG owns
org.freedesktop.FileManager1 on the session bus, writes each ShowItems call to LOG as
one JSON line {"uris": [...], "startup": text}, and prints "ready" once the name is
its own."""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
  </interface>
</node>
"""

log_path = sys.argv[1]
loop = GLib.MainLoop()


def called(connection, sender, path, interface, method, parameters, invocation):
    if method != "ShowItems":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", method)
        return
    uris, startup = parameters.unpack()
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps({"uris": uris, "startup": startup}) + "\n")
    invocation.return_value(None)


def acquired(connection, name):
    print("ready", flush=True)


def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/FileManager1", info, called, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 acquired, lambda connection, name: loop.quit())
loop.run()
