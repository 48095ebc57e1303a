# A GTK 3 window on Wayland that, once it has the focus, puts a text on the clipboard
# ("set" in the log), then logs every text it reads on the clipboard, a line each, and
# every change of its own text field ("typed: " and its text).
#   gtk-clipboard-window.py TEXT LOG [SECONDS_TO_LAST]
import sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk, GLib

text, log_path = sys.argv[1], sys.argv[2]
window = Gtk.Window(title='gtk-clipboard-window')
entry = Gtk.Entry()
window.add(entry)
window.show_all()
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
log = open(log_path, 'a', encoding='utf-8')
state = {'set': False, 'last': None}
entry.connect('changed', lambda field: (log.write('typed: ' + field.get_text() + '\n'), log.flush()))

def tick():
    if not state['set']:
        if window.is_active():
            clipboard.set_text(text, -1)
            clipboard.store()
            state['set'] = True
            log.write('set\n'); log.flush()
        return True
    seen = clipboard.wait_for_text()
    if seen is not None and seen != state['last']:
        state['last'] = seen
        log.write(seen + '\n'); log.flush()
    return True

GLib.timeout_add(100, tick)
GLib.timeout_add(int(float(sys.argv[3]) * 1000) if len(sys.argv) > 3 else 60000, Gtk.main_quit)
Gtk.main()
