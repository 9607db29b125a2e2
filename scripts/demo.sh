#!/usr/bin/env bash
# The main job against the local peers, as far as the system is built: a release published on
# the local update server is installed by the updater into a fresh install folder, which then
# starts the agent with its start switch; the watchdog service, installed and started, brings
# the chain back when the agent is gone without closing normally. The agent program itself is
# not built yet: a small stand-in records how it was started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
bin=$PWD/build/default/bin

demo=$(mktemp -d /tmp/mervane-demo-XXXXXX)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n "${MERVANE_DEMO_KEEP:-}" ]] && echo "kept $demo" || rm -rf "$demo"
}
trap cleanup EXIT

root=$demo/root
release=$demo/server/release
mkdir -p "$root/log" "$release"
# The install folder holds the updater and the watchdog, as an installation leaves them.
cp "$bin/Update" "$bin/Quendal" "$root/"
ln -s "$bin/res" "$root/res"
export MERVANE_ROOT=$root MERVANE_UI=headless
section() { printf '\n== %s\n' "$*"; }
crlf() { printf '%s\r\n' "$@"; }

section "A release on the local update server"
# The new agent: a stand-in that records its command line and closes normally.
cat >"$release/Brellix.exe" <<'AGENT'
#!/bin/sh
echo "agent started with: $*" >>"$MERVANE_ROOT/agent-starts.txt"
printf 0 >"$MERVANE_ROOT/finish.dat"
AGENT
printf '공지: 새 버전이 설치되었습니다.\n' | iconv -f UTF-8 -t CP949 >"$release/notice.txt"
size() { stat -c %s "$1"; }
{
  crlf '[$registry]' 'path=SOFTWARE\Mervane\Release' 'version=1,179,0'
  crlf '[Brellix.exe]' 'version=1,179,0' 'skippable=false' "sourcesize=$(size "$release/Brellix.exe")" \
       'path=C:\Mervane\Brellix.exe' 'url='
  crlf '[notice.txt]' 'version=1,0,0' 'skippable=true' "sourcesize=$(size "$release/notice.txt")" \
       'path=C:\Mervane\notice.txt' 'url='
} >"$release/info.txt"
"$bin/mervane-update-server" --digests "$release/info.txt"  # each file's sha256, checked by the updater
"$bin/mervane-update-server" "$demo/server" 0 0 >"$demo/server.out" 2>"$demo/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q '^http ' "$demo/server.out" 2>/dev/null && break; sleep 0.05; done
http_port=$(awk '/^http /{print $2}' "$demo/server.out")
echo "update server: http://127.0.0.1:$http_port/release/info.txt ($(grep -c . "$release/info.txt") lines, 2 files)"
crlf '[Update]' 'URL=http://127.0.0.1' "PORT=$http_port" 'FOLDER=release' 'REVISION=info.txt' >"$root/server.ini"

# The updater and the watchdog end programs by name ("adb.exe", "wembo.exe", ...) across the
# machine; where the system allows it, they run in a process namespace of their own here.
isolate=()
if unshare --user --map-root-user --pid --fork --mount-proc /bin/true 2>/dev/null; then
  isolate=(unshare --user --map-root-user --pid --fork --mount-proc)
fi

section "The updater installs it"
"${isolate[@]}" "$root/Update" && status=0 || status=$?
echo "Update exited with $status"
echo "-- install folder:"; (cd "$root" && find . -type f ! -path './registry/*' ! -path './locks/*' | sort | sed 's/^/   /')
echo "-- moduleversion.ver:"; sed 's/\r//g; s/^/   /' "$root/moduleversion.ver"
echo "-- registry (release version):"; grep -rh . "$root/registry" 2>/dev/null | head -5 | sed 's/^/   /'
echo "-- the agent's start:"; sed 's/^/   /' "$root/agent-starts.txt" 2>/dev/null || echo "   (not started)"
echo "-- updater log (code page 949, shown in UTF-8):"
iconv -f CP949 -t UTF-8 "$root"/log/Log_Update_*.txt | tr -d '\r' | sed 's/^/   /' | tail -n 25

section "The watchdog service brings the chain back"
export MERVANE_CONSOLE_USER=${MERVANE_CONSOLE_USER:-$(id -un)}
"${isolate[@]}" /bin/sh -c '
  "$0/Quendal" i && echo "service installed"
  "$0/Quendal" s && echo "service started: it checks once a second"
  rm -f "$MERVANE_ROOT/finish.dat" && echo "the agent is gone without closing normally (no finish.dat)"
  for i in $(seq 200); do [ -s "$MERVANE_ROOT/finish.dat" ] && break; sleep 0.1; done
  "$0/Quendal" t >/dev/null 2>&1; "$0/Quendal" u >/dev/null 2>&1
  echo "service stopped and removed"' "$root" || true
echo "-- the agent's starts:"; sed 's/^/   /' "$root/agent-starts.txt"

section "What is built so far"
echo "Built: the receipt parser (libTrevolin.so), the agent's core services, membership API client,"
echo "receipt intake server, tablet link and bitmap controls and panels, the updater (Update), the"
echo "watchdog service (Quendal) and the serial monitor driver (Jaskit.so on a simulated kernel)."
echo "Not built yet: the agent program Brellix with its main window and dialogs, and so the road of a"
echo "receipt from the POS print to the tablet end to end. Local peers for it are ready:"
echo "mervane-membership-server, tablet_app, capture_send, adb and wembo (build/default/bin)."
