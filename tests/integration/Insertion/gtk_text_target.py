#!/usr/bin/python3
"""A GTK 3 window with the text fields the insertion tests type into.

Prints "ready" on stdout once the window is mapped. Reads commands, one per line,
on stdin: "focus NAME" gives the named widget the keyboard focus, "get NAME"
prints the field's text as one JSON string, "set NAME JSON" replaces it,
"caret NAME N" puts the caret at character N, "quit" ends.
Widgets: entry, placeholder (an entry with a placeholder text), textview, button.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Tandrel GTK target")
window.set_default_size(600, 400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
window.add(box)

entry = Gtk.Entry()
placeholder = Gtk.Entry()
placeholder.set_placeholder_text("Type a message")
textview = Gtk.TextView()
textview.set_size_request(-1, 120)
button = Gtk.Button(label="Press me")
for widget in (entry, placeholder, textview, button):
    box.pack_start(widget, False, False, 0)
widgets = {"entry": entry, "placeholder": placeholder, "textview": textview, "button": button}


def text_of(widget):
    if isinstance(widget, Gtk.TextView):
        buffer = widget.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return widget.get_text()


def set_text(widget, text):
    if isinstance(widget, Gtk.TextView):
        widget.get_buffer().set_text(text)
    else:
        widget.set_text(text)


def set_caret(widget, offset):
    if isinstance(widget, Gtk.TextView):
        buffer = widget.get_buffer()
        buffer.place_cursor(buffer.get_iter_at_offset(offset))
    else:
        widget.set_position(offset)


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    parts = line.rstrip("\n").split(" ", 2)
    command, name = parts[0], parts[1] if len(parts) > 1 else ""
    widget = widgets.get(name)
    if command == "quit":
        Gtk.main_quit()
        return False
    if widget is None:
        reply("error unknown widget")
    elif command == "focus":
        window.present()
        widget.grab_focus()
        reply("ok")
    elif command == "get":
        reply(json.dumps(text_of(widget)))
    elif command == "set":
        set_text(widget, json.loads(parts[2]))
        reply("ok")
    elif command == "caret":
        set_caret(widget, int(parts[2]))
        reply("ok")
    else:
        reply("error unknown command")
    return True


def on_mapped(*_):
    reply("ready")
    return False


window.connect("destroy", Gtk.main_quit)
window.connect("map-event", on_mapped)
channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
window.show_all()
Gtk.main()
