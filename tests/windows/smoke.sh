#!/usr/bin/env bash
# Runs the real Windows program under Wine (with a display, for its tray icon) with a
# stand-in Edge in its program folder, and checks that it listens on loopback and serves its
# page, probe and actions with the right headers, hands a second start off to itself, and
# ends cleanly when its tray window is closed. Usage: smoke.sh velkora-time-tracker.exe
# velkora_tests.exe
set -euo pipefail

exe=$1
stand_in=$2
: "${WINEPREFIX:?set WINEPREFIX to a throwaway Wine prefix}"
export WINEDEBUG=-all

work=$(mktemp -d)
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "smoke: $*" >&2
  exit 1
}

wine cmd /c exit >/dev/null 2>&1  # makes sure the prefix exists
edge="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"
mkdir -p "$(dirname "$edge")"
cp "$stand_in" "$edge"

# The stand-in records its arguments here (a Windows path to the same file).
export VELKORA_STAND_IN_ARGS="Z:${work//\//\\}\\args.txt"
wine "$exe" >/dev/null 2>&1 &
app_pid=$!

# Waits until the stand-in browser has recorded a whole start.
wait_for_browser() {
  for _ in $(seq 1 300); do
    [ -s "$work/args.txt" ] && [ "$(tail -c1 "$work/args.txt" | od -An -c | tr -d ' ')" = '\n' ] && return 0
    sleep 0.2
  done
  return 1
}
wait_for_browser || fail "the program did not start its browser"

mapfile -t args < <(tr -d '\r' <"$work/args.txt")
[ "${#args[@]}" -eq 8 ] || fail "browser got ${#args[@]} arguments, not 7: ${args[*]}"
url=${args[1]#--app=}
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+/app/[0-9a-f]{64}/$ ]] || fail "page URL $url"
[[ "${args[2]}" == --user-data-dir=*'\Vel\TimeTracker\Browser' ]] || fail "profile ${args[2]}"
[ "${args[7]}" = "--window-size=420,720" ] || fail "last argument ${args[7]}"

curl -sS --max-time 10 -D "$work/headers" -o "$work/page" "$url"
tr -d '\r' <"$work/headers" >"$work/h"
grep -q '^HTTP/1.1 200' "$work/h" || fail "page status: $(head -1 "$work/h")"
for header in 'Cache-Control: no-store' 'X-Content-Type-Options: nosniff' \
  'Referrer-Policy: no-referrer' 'X-Frame-Options: DENY' 'Content-Type: text/html; charset=utf-8'; do
  grep -qx "$header" "$work/h" || fail "page header missing: $header"
done
nonce=$(sed -n "s/^Content-Security-Policy: default-src 'none'; script-src 'nonce-\([0-9a-f]\{32\}\)'.*/\1/p" "$work/h")
[ -n "$nonce" ] || fail "no nonce in the page's Content-Security-Policy"
grep -q "<script nonce=\"$nonce\">" "$work/page" || fail "page script lacks the nonce"

probe=$(curl -sS --max-time 10 "${url}ping")
[[ "$probe" =~ ^\{\"instance\":\"[0-9a-f]{64}\",\"window\":false\}$ ]] || fail "probe: $probe"

origin=${url%%/app/*}
answer=$(curl -sS --max-time 10 -H "Origin: $origin" -H 'Content-Type: application/json' \
  --data '{"action":"ping"}' "${url}api")
[ "$answer" = '{"data":{"ok":true}}' ] || fail "ping action: $answer"

host=${origin#http://}
status=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H "Host: localhost:${host#*:}" "$url")
[ "$status" = 403 ] || fail "foreign Host got $status"

# A second start hands off to this one: a window on the same page, then exit 0.
rm -f "$work/args.txt"
wine "$exe" >/dev/null 2>&1 || fail "second start ended with status $?"
wait_for_browser || fail "second start opened no window"
second_url=$(sed -n 2p "$work/args.txt" | tr -d '\r')
[ "$second_url" = "--app=$url" ] || fail "second start opened $second_url, not --app=$url"

# Asked to end through its tray window, as Quit ends it: instance.dat goes, exit status 0.
instance=$(find "$WINEPREFIX/drive_c/users" -path '*/Vel/TimeTracker/instance.dat' | head -1)
[ -n "$instance" ] || fail "no instance.dat in the data folder"
VELKORA_CLOSE_WINDOW_CLASS=VelTimeTrackerTray wine "$stand_in" >/dev/null 2>&1 ||
  fail "no tray window to close (is there a display?)"
if wait "$app_pid"; then status=0; else status=$?; fi
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after Quit"
[ ! -e "$instance" ] || fail "instance.dat is still there after Quit"

echo "smoke: the Windows program serves its page under Wine, hands off to itself and quits from its tray"
