#!/usr/bin/python3
"""A stand-in for systemd-logind on a private bus: owns org.freedesktop.login1,
answers GetSession/GetSessionByPID and emits what stdin asks for, one command a line:
  sleep true|false      the manager's PrepareForSleep
  active true|false     the session's Active property changed
  other-interface       a PropertiesChanged of another interface on the session
  spoof                 PrepareForSleep(false) and Active=true sent by a connection
                        that does not own the name
Prints "ready" once the name is owned, "called METHOD" per call, "done CMD" per command."""
import sys

from gi.repository import Gio, GLib

SESSION = "/org/freedesktop/login1/session/_31"
MANAGER = "/org/freedesktop/login1"
XML = """<node>
 <interface name="org.freedesktop.login1.Manager">
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
 </interface>
 <interface name="org.freedesktop.login1.Session">
  <property name="Active" type="b" access="read"/>
 </interface>
</node>"""

FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(address, FLAGS, None, None)


def main():
    address = sys.argv[1]
    bus = connect(address)
    spoofer = connect(address)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    active = [True]

    def manager_call(_conn, _sender, _path, _iface, method, _params, invocation):
        print("called " + method, flush=True)
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))

    def get_property(_conn, _sender, _path, _iface, _name):
        return GLib.Variant("b", active[0])

    bus.register_object(MANAGER, node.interfaces[0], manager_call, None, None)
    bus.register_object(SESSION, node.interfaces[1], None, get_property, None)

    def sleep_signal(connection, value):
        connection.emit_signal(None, MANAGER, "org.freedesktop.login1.Manager", "PrepareForSleep",
                               GLib.Variant("(b)", (value,)))

    def properties_signal(connection, interface, value):
        connection.emit_signal(None, SESSION, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (interface, {"Active": GLib.Variant("b", value)}, [])))

    def on_stdin(_channel, _condition):
        words = sys.stdin.readline().split()
        if not words:
            loop.quit()
            return False
        command = words[0]
        if command == "sleep":
            sleep_signal(bus, words[1] == "true")
        elif command == "active":
            active[0] = words[1] == "true"
            properties_signal(bus, "org.freedesktop.login1.Session", active[0])
        elif command == "other-interface":
            properties_signal(bus, "org.freedesktop.login1.Seat", True)
        elif command == "spoof":
            sleep_signal(spoofer, False)
            properties_signal(spoofer, "org.freedesktop.login1.Session", True)
            spoofer.flush_sync(None)
        bus.flush_sync(None)
        print("done " + command, flush=True)
        return True

    def on_name_acquired(_conn, _name):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE,
                                   on_name_acquired, None)
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_stdin)
    loop = GLib.MainLoop()
    loop.run()


if __name__ == "__main__":
    main()
