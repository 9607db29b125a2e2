#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# This is the one place that names packages. Fast when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev          # fuzz preset (libFuzzer, sanitizers)
  clang-format-14                      # the sources' layout, checked by scripts/check-format.sh
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libjsoncpp-dev                       # JSON values and reader
  libcurl4-openssl-dev                 # HTTP, HTTPS and FTP client
  libx11-dev libxext-dev               # X11 back-end of the window layer
  libfreetype-dev libfontconfig-dev libpng-dev
  fonts-nanum                          # the dialogs' face
  libcpp-httplib-dev                   # local test peers
  libssl-dev                           # libcrypto: SHA-256 of delivered files, the administrator credential
  libxtst-dev                          # the agent's X11 test drives a real pointer (XTest)
  xvfb xauth                           # tests of the X11 back-end
  xdotool                              # the acceptance suite's outside X client
  vsftpd                               # FTP side of the local update server
  procps                               # pgrep/ps in test scripts
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
