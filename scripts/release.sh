#!/usr/bin/env bash
# Lays out a release of the agent for the update server: the files the updater puts into an
# install folder, and the info file that lists them.
#
#   scripts/release.sh BIN FOLDER VERSION
#
# BIN is the build's bin folder (build/default/bin). FOLDER receives the agent Brellix.exe, the
# parser libTrevolin.so that it loads from its own folder, its pictures in res/, and info.txt:
# the release's registry key and VERSION (for example 1,179,0), then one section a file with
# that version, its size, its place in the install folder and its SHA-256. Nothing in the
# release points back into the build. Files added to the release afterwards get their sections
# appended to info.txt, and `mervane-update-server --digests FOLDER/info.txt` then writes their
# digests too.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 BIN FOLDER VERSION" >&2
  exit 2
fi
bin=$1 folder=$2 version=$3

mkdir -p "$folder/res"
cp "$bin/Brellix" "$folder/Brellix.exe"
cp "$bin/libTrevolin.so" "$folder/libTrevolin.so"
cp "$bin"/res/* "$folder/res/"

crlf() { printf '%s\r\n' "$@"; }
entry() {  # entry NAME: NAME relative to the release folder, with "/" between its parts
  crlf "[$1]" "version=$version" 'skippable=false' "sourcesize=$(stat -c %s "$folder/$1")" \
    "path=C:\\Mervane\\${1//\//\\}" 'url='
}
{
  crlf '[$registry]' 'path=SOFTWARE\Mervane\Release' "version=$version"
  entry Brellix.exe
  entry libTrevolin.so
  for picture in "$folder"/res/*; do entry "res/${picture##*/}"; done
} >"$folder/info.txt"
"$bin/mervane-update-server" --digests "$folder/info.txt"
