# An unprivileged user for the tests' own Wayland compositor: sway refuses to run as root,
# and CI runs the tests as root. Sourced by scripts/test.sh; the sway test runs the
# compositor as this user (or as the user running the tests, when that is not root).
if [[ $(id -u) == 0 ]] && command -v useradd >/dev/null; then
  id sorvane-test >/dev/null 2>&1 \
    || useradd --system --no-create-home --shell /usr/sbin/nologin sorvane-test >/dev/null 2>&1 \
    || echo "could not create the user sorvane-test; the Wayland tests will fail" >&2
  export SORVANE_TEST_WAYLAND_USER=sorvane-test
fi
