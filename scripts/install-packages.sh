#!/usr/bin/env bash
# Installs the Debian packages listed in the given files that are not installed yet.
# A line "name without-recommends" installs that package without its recommended ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=()
bare=()
for list in "$@"; do
  while read -r name how; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    if [[ "$how" == without-recommends ]]; then bare+=("$name"); else wanted+=("$name"); fi
  done < "$here/$list"
done
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for name in "${wanted[@]}"; do
  installed "$name" || missing+=("$name")
done
missing_bare=()
for name in "${bare[@]}"; do
  installed "$name" || missing_bare+=("$name")
done
if ((${#missing[@]} == 0 && ${#missing_bare[@]} == 0)); then
  exit 0
fi
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
# With their recommended packages, as a desktop install would have them (the keyring,
# sound and accessibility daemons rely on some).
echo "Installing: ${missing[*]} ${missing_bare[*]}"
# Two builds of the project may install at once; apt takes one at a time.
exec 9>"${TMPDIR:-/tmp}/sorvane-install-packages.lock"
flock 9
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
if ((${#missing[@]} > 0)); then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi
if ((${#missing_bare[@]} > 0)); then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing_bare[@]}"
fi
