#!/usr/bin/env bash
# The main job against the local peers: a release of the agent published on the local update
# server is installed by the updater into a fresh install folder, which then starts the real
# agent with its start switch. The agent connects to the local tablet application and the
# local membership server; a cashier logs in through the window layer's probe; the demo shows
# the agent's log, its floating window and login dialog as PNGs, pings to the tablet, and an
# orderly close. Then the watchdog service brings the chain back after the agent vanished
# without closing normally.
set -euo pipefail
cd "$(dirname "$0")/.."

# The updater and the agent end programs by name ("adb.exe", "wembo.exe", ...); where the
# system allows it the whole demo runs in a process namespace of its own.
if [[ -z "${MERVANE_DEMO_INSIDE:-}" ]] && unshare --user --map-root-user --pid --fork --mount-proc /bin/true 2>/dev/null; then
  bash scripts/setup.sh
  exec unshare --user --map-root-user --pid --fork --mount-proc env MERVANE_DEMO_INSIDE=1 bash "$0" "$@"
fi
[[ -n "${MERVANE_DEMO_INSIDE:-}" ]] || bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
bin=$PWD/build/default/bin

demo=$(mktemp -d /tmp/mervane-demo-XXXXXX)
root=$demo/root
pids=()
# The agents of the demo's install folder, found by their program file: without a process
# namespace of its own the demo shares the machine with other agents, which are not its own.
agent_pids() {
  local program p
  program=$(readlink -f "$root")/Brellix.exe
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/exe" 2>/dev/null)" == "$program" ]] && echo "${p#/proc/}"
  done
  return 0
}
# Ends the demo's agent the orderly way (SIGTERM) and waits up to 10 s for it to be gone.
stop_agent() {
  local running
  running=$(agent_pids)
  [[ -n "$running" ]] && { kill -TERM $running 2>/dev/null || true; }
  for _ in $(seq 100); do [[ -z "$(agent_pids)" ]] && return 0; sleep 0.1; done
  return 0
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_agent
  wait 2>/dev/null || true
  [[ -n "${MERVANE_DEMO_KEEP:-}" ]] && echo "kept $demo" || rm -rf "$demo"
}
trap cleanup EXIT

release=$demo/server/release
mkdir -p "$root/log" "$release" "$demo/files"
# The install folder holds the updater, the watchdog and the stand-ins of adb and the capture
# program, as an installation leaves them; the agent, its parser and its pictures come with the
# release.
cp "$bin/Update" "$bin/Quendal" "$bin/adb" "$bin/wembo" "$root/"
export MERVANE_ROOT=$root MERVANE_UI=headless MERVANE_UI_PROBE=$demo/probe.sock
section() { printf '\n== %s\n' "$*"; }
crlf() { printf '%s\r\n' "$@"; }
utf8() { iconv -c -f CP949 -t UTF-8 "$@" | tr -d '\r'; }
agent_log() { utf8 "$root"/Log_Brellix_*.txt 2>/dev/null; }
wait_log() {  # wait_log PATTERN [seconds]
  for _ in $(seq $((${2:-10} * 10))); do agent_log | grep -q -- "$1" && return 0; sleep 0.1; done
  echo "demo: the agent's log never showed: $1" >&2; return 1
}
probe() { "$bin/mervane-probe" "$@"; }
port_of() {  # port_of FILE PATTERN: the port printed after PATTERN
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && break; sleep 0.05; done
  grep -o "$2[0-9]*" "$1" | head -1 | sed "s/.*://"
}

section "The local peers"
# The tablet files the membership server lists at login, as small stand-ins.
for f in rolling1.png rolling2.png enter.png stamp.png; do cp "$bin/res/131.png" "$demo/files/$f"; done
printf 'stand-in tablet application package\n' >"$demo/files/orvatabletapp.apk"
"$bin/mervane-membership-server" --host 127.0.0.1 --port 0 --seed peers/membership/seed.json --files "$demo/files" \
  >"$demo/membership.out" 2>&1 &
pids+=($!)
api_port=$(port_of "$demo/membership.out" "http://127.0.0.1:")
# tablet_app takes commands on its standard input: a pipe that stays open while the demo runs.
mkfifo "$demo/tablet.in"
exec 3<>"$demo/tablet.in"
"$bin/tablet_app" --port 0 <&3 >"$demo/tablet.out" 2>&1 &
pids+=($!)
tablet_port=$(port_of "$demo/tablet.out" "127.0.0.1:")
export MERVANE_TABLET_PORT=$tablet_port MERVANE_RECEIPT_PORT=$((20000 + RANDOM % 12000))
echo "membership server: http://127.0.0.1:$api_port (seed store \"store01\")"
echo "tablet application: 127.0.0.1:$tablet_port; receipt intake: 127.0.0.1:$MERVANE_RECEIPT_PORT"

section "A release of the agent on the local update server"
# The agent, the parser beside it and its pictures (res/), with the info file that lists them.
scripts/release.sh "$bin" "$release" 1,179,0 >/dev/null
printf '공지: 새 버전이 설치되었습니다.\n' | iconv -f UTF-8 -t CP949 >"$release/notice.txt"
crlf '[notice.txt]' 'version=1,0,0' 'skippable=true' "sourcesize=$(stat -c %s "$release/notice.txt")" \
  'path=C:\Mervane\notice.txt' 'url=' >>"$release/info.txt"
"$bin/mervane-update-server" --digests "$release/info.txt"  # each file's sha256, checked by the updater
"$bin/mervane-update-server" "$demo/server" 0 0 >"$demo/server.out" 2>"$demo/server.err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^http ' "$demo/server.out" 2>/dev/null && break; sleep 0.05; done
http_port=$(awk '/^http /{print $2}' "$demo/server.out")
echo "update server: http://127.0.0.1:$http_port/release/info.txt ($(grep -c '^sourcesize=' "$release/info.txt") files)"
{
  crlf '[Update]' 'URL=http://127.0.0.1' "PORT=$http_port" 'FOLDER=release' 'REVISION=info.txt'
  crlf '[Agent]' 'IP=127.0.0.1' "PORT=$api_port" 'HTTPS=0'
} >"$root/server.ini"
crlf '[Agent]' 'AUTOSAVE=1' 'CALLCENTER=1588-0000' 'PARTNERS=http://127.0.0.1/notice' \
     'REMOTE=http://127.0.0.1/remote' >"$root/data.ini"
crlf '[SETUP]' 'TYPE=qapos' 'PORT=COM1' >"$root/port.ini"

section "The updater installs it and starts the agent"
start=$(date +%s%N)
"$root/Update" && status=0 || status=$?
echo "Update exited with $status"
echo "-- moduleversion.ver:"; grep -v '^res/' "$root/moduleversion.ver" | sed 's/\r//g; s/^/   /'
echo "   and $(grep -c '^res/' "$root/moduleversion.ver") pictures of the agent in res/"
wait_log "CBrellixDlg::ShowLoginDialog" 20
login=$(probe "wait #32770 로그인")
echo "the agent shows its login dialog $(( ($(date +%s%N) - start) / 1000000 )) ms after the update began"
main=$(probe "find #32770 메르베인")  # the floating window: a standard dialog titled 메르베인
echo "-- the agent's windows (probe list):"; probe list | grep -E 'title="(메르베인|로그인)"' | sed 's/^/   /'
probe "png $main $demo/floating.png" "png $login $demo/login.png" >/dev/null
mkdir -p build/default/demo && cp "$demo/floating.png" "$demo/login.png" build/default/demo/
echo "-- PNGs: build/default/demo/floating.png (124 x 96), build/default/demo/login.png"

section "A cashier logs in"
probe "click $(probe 'control 8002')" "type store01" "click $(probe 'control 8003')" "type pass01" >/dev/null
probe "click $(probe 'control 8004')" >/dev/null
wait_log "CBrellixDlg::SetStateServer(1)" 20
wait_log "핑을 받았습니다" 10
sleep 3.5  # the tablet icon shows the answer at the next ping
probe "png $main $demo/floating-online.png" >/dev/null && cp "$demo/floating-online.png" build/default/demo/
echo "-- the agent's log of the login (code page 949, shown in UTF-8):"
agent_log | sed -n '/CLoginDlg::OnButtonUp/,$p' | grep -E 'CmdLogin|ValidityCheck|RV_SUCCESS|CmdPointInfo|SendInit|GetDownload\(void|SendDownloadFile|push|SetIsLogin|SetStateServer|핑을' \
  | cut -c1-150 | head -20 | sed 's/^/   /'
echo "-- the tablet application received:"; utf8 "$demo/tablet.out" | grep '<- ' | cut -c1-120 | sort | uniq -c | sort -rn | head -5 | sed 's/^/   /'
echo "-- adb stand-in (the tablet files delivered):"
sed 's/^/   /' "$root"/adb_commands.log 2>/dev/null | head -8 || echo "   (none)"
echo "-- PNG after login: build/default/demo/floating-online.png"

section "A sale: the receipt, the customer's phone number, the points saved"
receipt=$demo/receipt.txt
cp parser/fuzz/fuzz_parsePacket/qapos-receipt "$receipt"
echo "-- the POS program prints a receipt (qapos, 13,500 won) to the receipt port"
"$bin/capture_send" --port "$MERVANE_RECEIPT_PORT" "$receipt" >/dev/null
wait_log "CBrellixDlg::ShowMessageDialog(9" 10
sleep 0.3
panel=$(probe list | grep -F 'visible=1' | grep -F 'rect=' | awk '{print $2}' | while read -r h; do
  probe "texts $h" | grep -q '결제가 감지되었습니다' && echo "$h" && break; done)
[[ -n "$panel" ]] && probe "png $panel $demo/panel-payment.png" >/dev/null && cp "$demo/panel-payment.png" build/default/demo/
agent_log | grep -E '영수증 데이터|업데이트: \(결제\)' | tail -2 | cut -c1-120 | sed 's/^/   /'
echo "-- the customer types the phone number on the tablet"
echo "query 01012345678" >&3
wait_log "CBrellixDlg::ShowMessageDialog(4, " 15
sleep 0.3
panel=$(probe list | grep -F 'visible=1' | awk '{print $2}' | while read -r h; do
  probe "texts $h" | grep -q '5678' && echo "$h" && break; done)
[[ -n "$panel" ]] && probe "png $panel $demo/panel-saved.png" >/dev/null && cp "$demo/panel-saved.png" build/default/demo/
echo "-- the agent's log of the save:"
agent_log | sed -n '/CC_QUERY/,$p' | grep -E 'CC_QUERY|VisitKey|CmdMemberInfo\(char|RunAutoSave|CmdPointUseSave|결제금액|적립 포인트|ValidityCheck: nRet|ShowMessageDialog\(4|SendUseSaveResult' \
  | cut -c1-120 | head -14 | sed 's/^/   /'
echo "-- the tablet application received (0xC1 payment detected, 0x16 the member, 0x17 the save with the"
echo "   earned points and the balance the membership server booked: 12,000 before in its seed):"
{ utf8 "$demo/tablet.out" | grep -iE '(0xC[0-9]|<- 0x16|<- 0x17)' || true; } | cut -c1-120 | tail -6 | sed 's/^/   /'
echo "-- PNGs: build/default/demo/panel-payment.png (payment detected), panel-saved.png (points saved)"

section "The shop closes: an orderly end"
stop_agent
echo "finish.dat: $(cat "$root/finish.dat" 2>/dev/null || echo missing)"
agent_log | sed -n '/CBrellixDlg::Release()/,$p' | cut -c1-110 | head -12 | sed 's/^/   /'

section "The watchdog service brings the chain back"
export MERVANE_CONSOLE_USER=${MERVANE_CONSOLE_USER:-$(id -un)}
"$root/Quendal" i && echo "service installed"
"$root/Quendal" s && echo "service started: it checks once a second"
rm -f "$root/finish.dat" && echo "the agent is gone without closing normally (no finish.dat)"
starts_before=$(agent_log | grep -c 'CBrellixDlg::OnInitDialog()' || true)
for _ in $(seq 200); do
  [[ $(agent_log | grep -c 'CBrellixDlg::OnInitDialog()' || true) -gt $starts_before ]] && break; sleep 0.1
done
wait_log "CBrellixDlg::ShowLoginDialog" 20 && echo "the agent runs again and shows its login dialog"
"$root/Quendal" t >/dev/null 2>&1 || true
"$root/Quendal" u >/dev/null 2>&1 || true
echo "service stopped and removed"
stop_agent
echo "finish.dat: $(cat "$root/finish.dat" 2>/dev/null || echo missing)"
echo "-- the agent's starts (main log):"; agent_log | grep -E 'Version 정보|CBrellixDlg::Release' | cut -c1-90 | sed 's/^/   /'

section "What the system is"
echo "The receipt parser, the agent Brellix (floating window, sub-buttons, every dialog of a sale, of"
echo "use, history and cancellation, of setup and administration; receipt intake, tablet link, online"
echo "and offline saving), the updater, the watchdog service and the serial monitor driver. The tests"
echo "(scripts/test.sh) drive every dialog; this demo shows the main road."
