#!/usr/bin/env bash
# Brings the small English speech model that ships beside Sorvane (Pocket,
# ggml-tiny.en-q5_1.bin) into <build>/share/sorvane/, where the speech-model store finds it
# at start and puts it into the models folder, so that Dictation works before any download.
# It is fetched once from the model host, checked, and kept in the set-up's cache
# (SORVANE_ENGINE_CACHE, else ~/.cache/sorvane-engines, beside the engines); later builds
# copy it from there. Without a connection the set-up says in one line that Dictation will
# need a download, and goes on: this step never fails a build.
#
# The host is SORVANE_MODEL_HOST from the environment (a mirror), else the build's CMake
# setting of the same name, else the default; the repository owner likewise
# (SORVANE_WHISPER_MODEL_OWNER).
#
# Usage: fetch-shipped-model.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: fetch-shipped-model.sh BUILD_DIR}

name=ggml-tiny.en-q5_1.bin
# whisper.cpp publishes no digest of this file: its size and its header are checked.
# The file is about 31 MiB; anything far from that is not it (an error page, a cut transfer).
min_bytes=$((24 * 1024 * 1024))
max_bytes=$((40 * 1024 * 1024))

cache=${SORVANE_ENGINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane-engines}
kept="$cache/models/$name"
shared="$build/share/sorvane"

# cached VARIABLE DEFAULT: the build's CMake setting, else the default.
cached() {
  local value=""
  if [[ -f "$build/CMakeCache.txt" ]]; then
    value=$(sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1)
  fi
  echo "${value:-$2}"
}
host=${SORVANE_MODEL_HOST:-$(cached SORVANE_MODEL_HOST https://huggingface.co)}
owner=${SORVANE_WHISPER_MODEL_OWNER:-$(cached SORVANE_WHISPER_MODEL_OWNER ggerganov)}
url="${host%/}/$owner/whisper.cpp/resolve/main/$name?download=true"

# check FILE: why it is not the model, or nothing.
check() {
  local size magic
  size=$(stat -c %s "$1")
  if ((size < min_bytes || size > max_bytes)); then
    echo "its size is $size bytes, not about 31 MiB"
    return
  fi
  # A whisper.cpp model starts with the magic 0x67676d6c, stored little-endian.
  magic=$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')
  if [[ "$magic" != "6c6d6767" ]]; then
    echo "it is not a whisper.cpp model file"
  fi
}

# A kept file that no longer passes (cut short by a full disk, say) is fetched again.
if [[ -f "$kept" && -n "$(check "$kept")" ]]; then
  rm -f "$kept"
fi
if [[ ! -f "$kept" ]]; then
  mkdir -p "$cache/models"
  part=$(mktemp "$cache/models/.$name.XXXXXX")
  trap 'rm -f "$part"' EXIT
  # A stalled transfer ends after a minute without data; an unreachable host at once.
  if ! curl --fail --silent --show-error --location --connect-timeout 20 \
      --speed-limit 1024 --speed-time 60 --output "$part" "$url" 2>"$part.log"; then
    echo "Speech model: $name could not be fetched from $host ($(tail -n 1 "$part.log" | sed -E 's/^curl: (\([0-9]+\) )?//')): Dictation will need a download on first use."
    rm -f "$part.log"
    exit 0
  fi
  rm -f "$part.log"
  problem=$(check "$part")
  if [[ -n "$problem" ]]; then
    echo "Speech model: the $name fetched from $host was refused ($problem): Dictation will need a download on first use."
    exit 0
  fi
  chmod 644 "$part"
  mv -f "$part" "$kept"
  trap - EXIT
  echo "Speech model: fetched $name (kept in $cache/models)"
fi

mkdir -p "$shared"
if ! cmp -s "$kept" "$shared/$name"; then
  # Copied beside under a temporary name and renamed, so a running program never reads half a file.
  cp "$kept" "$shared/.$name.new"
  mv -f "$shared/.$name.new" "$shared/$name"
fi
