#!/bin/sh
# A GNOME Wayland session of the test's own, run inside dbus-run-session as the unprivileged
# user: mutter headless with XWayland, a virtual keyboard on its seat (so that a window
# gets the focus), a GTK window on Wayland that sets the clipboard and logs every text it
# reads there, then the probe on mutter's XWayland, then the program itself (a copy named
# sorvane in the shared folder) until it has logged the services it chose.
# With "hold" as MODE, the test runs the program itself: the session writes what a client
# needs to join it to RUNTIME_FOLDER/session, starts the GTK window once SHARED_FOLDER/go
# exists, and lasts until SHARED_FOLDER/done does (ending at once where done comes first).
#   gnome-session.sh SHARED_FOLDER RUNTIME_FOLDER FROM_GTK OURS [MODE]
set -u
shared=$1 runtime=$2 fromgtk=$3 ours=$4 mode=${5:-probe}
lifetime=60
[ "$mode" = hold ] && lifetime=400
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mutter --headless --wayland --wayland-display gnome-test --virtual-monitor 1280x800 >"$runtime/mutter.log" 2>&1 &
pids=$!
trap 'kill $pids 2>/dev/null; wait $pids' EXIT
i=0
until [ -S "$runtime/gnome-test" ] && grep -q "Using public X11 display" "$runtime/mutter.log"; do
  i=$((i + 1)); [ $i -gt 150 ] && { echo "mutter did not start:"; cat "$runtime/mutter.log"; exit 1; }
  sleep 0.1
done
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$runtime/mutter.log" | head -1)
export WAYLAND_DISPLAY=gnome-test XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
# What the bus starts on demand (GNOME's desktop portal, where the bus lists it) opens its
# dialogs on this display, and chooses GNOME's portal for this desktop.
dbus-update-activation-environment WAYLAND_DISPLAY=gnome-test XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
# The session's accessibility bus, which a desktop starts with the session (this bus starts
# nothing on demand); switched on by the test as the user's "Allow" would.
for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$launcher" ] || continue
  "$launcher" --launch-immediately >"$runtime/at-spi.log" 2>&1 &
  pids="$pids $!"
  break
done
/usr/bin/python3 "$shared/mutter-keyboard.py" $lifetime &
pids="$pids $!"
xauthority=$(ls "$runtime"/.mutter-Xwaylandauth.* | head -1)
if [ "$mode" = hold ]; then
  printf 'DISPLAY=%s\nXAUTHORITY=%s\nWAYLAND_DISPLAY=%s\nDBUS_SESSION_BUS_ADDRESS=%s\n' \
    "$display" "$xauthority" "$runtime/gnome-test" "$DBUS_SESSION_BUS_ADDRESS" >"$runtime/session.new"
  mv "$runtime/session.new" "$runtime/session"
  i=0
  until [ -e "$shared/go" ]; do
    # A test that needs no GTK window ends the session without it.
    [ -e "$shared/done" ] && exit 0
    i=$((i + 1)); [ $i -gt 3000 ] && { echo "the test never said go"; exit 1; }
    sleep 0.1
  done
fi
/usr/bin/python3 "$shared/gtk-clipboard-window.py" "$fromgtk" "$runtime/reader.log" $lifetime &
pids="$pids $!"
i=0
until grep -q "^set$" "$runtime/reader.log" 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 150 ] && { echo "the GTK window did not set the clipboard"; cat "$runtime/mutter.log"; exit 1; }
  sleep 0.1
done
if [ "$mode" = hold ]; then
  i=0
  until [ -e "$shared/done" ] || [ $i -gt 4000 ]; do i=$((i + 1)); sleep 0.1; done
  exit 0
fi
DISPLAY=$display XAUTHORITY=$xauthority QT_QPA_PLATFORM=xcb "$shared/gnome-clipboard-probe" "$fromgtk" "$ours" "$runtime/reader.log"
echo "probe exit: $?"

XDG_CONFIG_HOME="$runtime/config" XDG_DATA_HOME="$runtime/data" QT_LOGGING_RULES="sorvane.wayland.info=true" \
  DISPLAY=$display XAUTHORITY=$xauthority "$shared/sorvane" >"$runtime/sorvane.log" 2>&1 &
program=$!
i=0
until grep -q "sorvane.wayland: " "$runtime/sorvane.log" || [ $i -gt 300 ]; do i=$((i + 1)); sleep 0.1; done
grep "sorvane.wayland: " "$runtime/sorvane.log" | head -1
kill $program
i=0
while kill -0 $program 2>/dev/null && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
kill -9 $program 2>/dev/null
