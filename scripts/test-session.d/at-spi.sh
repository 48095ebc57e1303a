# The accessibility bus (AT-SPI) of the test session, for the tests that read other
# applications' text fields. Sourced by scripts/test.sh with session_track_pid and
# $session_dir available. Accessibility stays switched off, as on a fresh desktop;
# the tests switch it on themselves the way the "Allow" action does.
atspi_launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x "$candidate" ]] && { atspi_launcher=$candidate; break; }
done
if [[ -n "$atspi_launcher" ]]; then
  # It keeps "switched on" in its settings: in memory, since the test bus starts no
  # settings daemon (and the user's own settings are never touched).
  GSETTINGS_BACKEND=memory "$atspi_launcher" --launch-immediately >"$session_dir/at-spi.log" 2>&1 &
  session_track_pid $!
  # Nothing starts it on demand on the test bus, so every test relies on this one: a busy
  # machine may take a while (up to a minute) to bring it up. NameHasOwner starts nothing.
  atspi_ready=""
  for _ in $(seq 1 600); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
      atspi_ready=yes
      break
    fi
    sleep 0.1
  done
  [[ -n "$atspi_ready" ]] || { echo "at-spi-bus-launcher did not start; the accessibility tests will fail"; cat "$session_dir/at-spi.log"; }
  unset atspi_ready
else
  echo "at-spi-bus-launcher not found; the accessibility tests will fail" >&2
fi
