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

# shellcheck source=wine_app.sh
source "$(dirname "$0")/wine_app.sh"
use_stand_in_edge "$stand_in"
start_program "$exe"

[ "${#browser_args[@]}" -eq 8 ] || fail "browser got ${#browser_args[@]} arguments, not 7: ${browser_args[*]}"
url=$page_url
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+/app/[0-9a-f]{64}/$ ]] || fail "page URL $url"
[[ "${browser_args[2]}" == --user-data-dir=*'\Vel\TimeTracker\Browser' ]] || fail "profile ${browser_args[2]}"
[ "${browser_args[7]}" = "--window-size=420,720" ] || fail "last argument ${browser_args[7]}"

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
quit_program
[ ! -e "$instance" ] || fail "instance.dat is still there after Quit"

echo "smoke: the Windows program serves its page under Wine, hands off to itself and quits from its tray"
