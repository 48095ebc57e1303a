#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sorvane. Run it as the desktop's user:
# the install step asks sudo for the packages alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Started through sudo, the program would have root's home, no access to the user's
# sound server, session bus or keyring, and would leave a build/ the user cannot write.
if [[ $(id -u) -eq 0 && -n "${SUDO_USER:-}" && "${SUDO_USER}" != root ]]; then
  echo "run.sh: do not run Sorvane through sudo; run it as ${SUDO_USER}:" >&2
  echo "    bash scripts/run.sh" >&2
  echo "(it asks sudo for the packages it installs, and only for them)" >&2
  exit 1
fi
"$here/install-packages.sh" packages-build.txt
"$here/build.sh"
exec "$here/../build/bin/sorvane" "$@"
