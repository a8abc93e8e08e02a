"""A GTK 3 window with one entry, the dictation target of the end-to-end tests.

Writes the entry's text to the file given as the first argument whenever it changes,
so the test can read what was typed without going through accessibility itself. With
"placeholder" as the third argument the entry shows a placeholder text, which sends
the program's insertion down the keystroke path.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

out_path, title = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
entry = Gtk.Entry()
if len(sys.argv) > 3 and sys.argv[3] == "placeholder":
    entry.set_placeholder_text("Message")
window.add(entry)
window.set_default_size(500, 60)


def changed(widget):
    with open(out_path + ".tmp", "w") as out:
        out.write(widget.get_text())
    import os
    os.replace(out_path + ".tmp", out_path)


entry.connect("changed", changed)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
