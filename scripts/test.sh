#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite inside a private
# desktop session: its own Xvfb display, its own D-Bus session bus, and whatever the
# scripts in test-session.d/ start (each may start a daemon; all are stopped at the end).
# Arguments are passed to ctest, e.g. scripts/test.sh -L core
# It fails when a program of the suite (anything run from the build or the source tree) is
# still running after the tests, and names it. The whole suite (no arguments) also builds
# the fuzz targets with clang and runs each for a few seconds over its seeds (scripts/fuzz.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="${SORVANE_BUILD_DIR:-$top/build}"

"$here/install-packages.sh" packages-build.txt packages-test.txt
if [[ -n "${SORVANE_SESSION_COMMAND:-}" ]]; then "$here/build.sh" >/dev/null; else "$here/build.sh"; fi

session_dir=$(mktemp -d /tmp/sorvane-test-session.XXXXXX)
session_pids=()
session_track_pid() { session_pids+=("$1"); }
stop_session() {
  local pid
  for ((i=${#session_pids[@]}-1; i>=0; i--)); do
    pid=${session_pids[$i]}
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.2
  for pid in "${session_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$session_dir"
}
trap stop_session EXIT

export XDG_RUNTIME_DIR="$session_dir/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

# A display of our own.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset \
  >"$session_dir/xvfb.log" 2>&1 &
session_track_pid $!
display_number=""
xvfb_pid=$!
# A busy machine can take a while to start it: wait up to a minute, unless it ended.
for _ in $(seq 1 600); do
  if read -r -t 0.1 display_number <&"$display_fd" && [[ -n "$display_number" ]]; then break; fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
done
[[ -n "$display_number" ]] || { echo "Xvfb did not start"; cat "$session_dir/xvfb.log"; exit 1; }
export DISPLAY=":$display_number"

# A session bus of our own, which starts on demand only what the suite lists
# (Tests/bus/session-services): never what a desktop package installed in the system's
# service folders (a notification server, the desktop portal).
sed -e "s|@LISTEN@|unix:tmpdir=/tmp|" \
    -e "s|@SERVICES@|<servicedir>$top/Tests/bus/session-services</servicedir>|" \
    -e "s|@USERS@||" "$top/Tests/bus/test-bus.conf.in" >"$session_dir/bus.conf"
dbus_info=$(dbus-daemon --config-file="$session_dir/bus.conf" --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$dbus_info")
# Tests that need the session fail (rather than skip) when they find it missing. Its value
# names this run, so that what is left running afterwards is told apart from the programs
# of another run, or a Sorvane the user started from this tree.
export SORVANE_TEST_SESSION="$session_dir"
session_track_pid "$(sed -n 2p <<<"$dbus_info")"

for fragment in "$here"/test-session.d/*.sh; do
  [[ -e "$fragment" ]] || continue
  # shellcheck source=/dev/null
  source "$fragment"
done

cd "$build"
# scripts/bench.sh runs the benchmarks that need the session in it instead of the tests.
if [[ -n "${SORVANE_SESSION_COMMAND:-}" ]]; then
  "$SORVANE_SESSION_COMMAND"
  exit $?
fi
status=0
ctest --output-on-failure -j"$(nproc)" "$@" || status=$?

# The programs of this run still running: a test's fakes, engines and program end with it.
suite_processes() {
  local proc exe state
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    case "$exe" in "$build"/* | "$top"/*) ;; *) continue ;; esac
    tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "SORVANE_TEST_SESSION=$SORVANE_TEST_SESSION" || continue
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "$proc/status" 2>/dev/null) || continue
    [[ -n "$state" && "$state" != Z ]] || continue
    printf '%s %s\n' "${proc#/proc/}" "$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | cut -c1-300)"
  done
}
# What a test killed last may take a moment to go.
left=$(suite_processes)
for _ in $(seq 1 100); do
  [[ -n "$left" ]] || break
  sleep 0.1
  left=$(suite_processes)
done
if [[ -n "$left" ]]; then
  echo "Still running after the tests (now stopped):" >&2
  echo "$left" >&2
  while read -r pid _; do kill -9 "$pid" 2>/dev/null || true; done <<<"$left"
  status=1
fi

# The fuzz targets are built and briefly run with every whole run, so they cannot rot.
if (($# == 0)); then
  SORVANE_FUZZ_SECONDS="${SORVANE_FUZZ_SMOKE_SECONDS:-5}" bash "$here/fuzz.sh" || status=1
fi
exit $status
