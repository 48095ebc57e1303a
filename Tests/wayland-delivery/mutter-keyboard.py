# Holds a Mutter RemoteDesktop session for a while: its virtual keyboard gives the headless
# seat a keyboard, without which no window gets the focus (nor the clipboard).
import sys
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
service, interface = 'org.gnome.Mutter.RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop'
path = bus.call_sync(service, '/org/gnome/Mutter/RemoteDesktop', interface, 'CreateSession', None,
                     GLib.VariantType('(o)'), 0, -1, None).unpack()[0]
bus.call_sync(service, path, interface + '.Session', 'Start', None, None, 0, -1, None)
def tap_shift():
    for down in (True, False):
        bus.call_sync(service, path, interface + '.Session', 'NotifyKeyboardKeycode',
                      GLib.Variant('(ub)', (42, down)), None, 0, -1, None)
    return False
GLib.timeout_add(300, tap_shift)
loop = GLib.MainLoop()
GLib.timeout_add(int(float(sys.argv[1]) * 1000), loop.quit)
loop.run()
