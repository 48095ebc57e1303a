#!/usr/bin/python3
# A GTK 3 window for the Wayland tests: one text view filling the window. Its whole text
# is written to a file on every change (a new file put in place, so a reader never sees
# half of it), and "ready" is printed once the window has the keyboard focus.
#   gtk_text_window.py FILE [TEXT [SELECTION_START SELECTION_LENGTH]] [--fill RRGGBB]
# The selection (in characters) is made at the start, so the accessibility bus reports
# it. --fill paints the whole window, text, cursor and selection alike, in one colour.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

arguments = [a for a in sys.argv[1:]]
fill = None
if "--fill" in arguments:
    at = arguments.index("--fill")
    fill = arguments[at + 1]
    del arguments[at:at + 2]
path = arguments[0]
text = arguments[1] if len(arguments) > 1 else ""
selection_start = int(arguments[2]) if len(arguments) > 2 else 0
selection_length = int(arguments[3]) if len(arguments) > 3 else 0

# The name the compositor gets as the window's app_id.
GLib.set_prgname("sorvane-gtk-target")
GLib.set_application_name("GTK Target")


def write_text(buffer):
    content = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(content)
    os.replace(partial, path)


window = Gtk.Window(title="GTK Target")
window.set_default_size(600, 300)
view = Gtk.TextView()
view.get_accessible().set_name("GTK target text")
buffer = view.get_buffer()
buffer.set_text(text)
window.add(view)

if fill:
    css = Gtk.CssProvider()
    css.load_from_data((
        "* { background-color: #%(c)s; color: #%(c)s; caret-color: #%(c)s; border: none; box-shadow: none; }\n"
        "*:selected, text selection { background-color: #%(c)s; color: #%(c)s; }\n" % {"c": fill}).encode())
    Gtk.StyleContext.add_provider_for_screen(window.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)

write_text(buffer)
buffer.connect("changed", write_text)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
start = buffer.get_iter_at_offset(selection_start)
end = buffer.get_iter_at_offset(selection_start + selection_length)
buffer.select_range(start, end)

announced = False


def announce(*_):
    global announced
    if window.is_active() and not announced:
        announced = True
        print("ready", flush=True)
    return False


window.connect("notify::is-active", announce)
GLib.idle_add(announce)
Gtk.main()
