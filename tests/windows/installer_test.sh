#!/usr/bin/env bash
# The Windows installer under Wine, silently, in a throwaway prefix of its own: what it
# refuses (a folder it cannot write, a second setup at once), a first install of an older
# build, an upgrade while that build runs (asked to end, its data kept byte for byte), the
# installed program serving its page, an uninstall refused while the program hangs, and the
# uninstall that removes everything but the data. Usage: installer_test.sh SETUP_EXE
# PROGRAM_EXE VERSION TESTS_EXE MAKENSIS INSTALLER_NSI ICON [CA_PEM]
# With CA_PEM the setup is a signed one: the setup, and the program and uninstaller it
# installs, must carry signatures that verify against that certificate authority.
set -euo pipefail

setup=$1 program=$2 version=$3 stand_in=$4 makensis=$5 nsi=$6 icon=$7 ca=${8:-}

WINEPREFIX=$(mktemp -d /tmp/velkora-installer.XXXXXX)
work=$(mktemp -d)
# No menu entries for the Linux desktop of whoever runs the test.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
app_pid="" setup_pid=""
cleanup() {
  for pid in $app_pid $setup_pid; do { kill -CONT "$pid" && kill "$pid"; } 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

fail() {
  echo "installer: $*" >&2
  exit 1
}

# shellcheck source=wine_app.sh
source "$(dirname "$0")/wine_app.sh"
use_stand_in_edge "$stand_in"

windows_env() { wine cmd /c echo "%$1%" | tr -d '\r'; }
local_win=$(windows_env LOCALAPPDATA)
instdir_win="$local_win\\Programs\\Velkora Time Tracker"
instdir=$(winepath -u "$instdir_win")
data=$(winepath -u "$local_win\\Vel\\TimeTracker")
shortcut=$(winepath -u "$(windows_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")/"Velkora Time Tracker.lnk"
exe_win="$instdir_win\\velkora-time-tracker.exe"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelkoraTimeTracker'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# Runs a setup or uninstaller (Wine passes its exit status on) and checks how it ended.
# Usage: run_expecting STATUS EXE ARG...
run_expecting() {
  local expected=$1 status=0
  shift
  wine "$@" >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$expected" ] || fail "$(basename "$1") ${*:2} ended with status $status, not $expected"
}

# An uninstall as the uninstall entry's command runs it, but waited for: a copy outside the
# folder it removes, told where that is. Through cmd, which passes the folder's spaces on as
# they are (the uninstaller takes _?= unquoted, last).
run_uninstall() {
  cp "$instdir/uninstall.exe" "$work/uninstall.exe"
  local status=0
  wine cmd /c "$(winepath -w "$work/uninstall.exe") /S _?=$instdir_win" >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$1" ] || fail "the uninstall ended with status $status, not $1"
}

key_exists() { wine reg query "$1" >/dev/null 2>&1; }

# A registry value's data; nothing when the value is missing. Asked up to three times: under
# load `wine reg query` now and then printed nothing for a value that was there (once, for the
# fourth of nine values the same install had written).
reg_value() {
  local data
  for _ in 1 2 3; do
    data=$({ wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
      sed -n "s/^    $2    REG_[A-Z_]*    //p")
    [ -z "$data" ] || break
  done
  printf '%s\n' "$data"
}

# A string of a Windows file's version information (FileVersion, ProductVersion, ...).
version_string() {
  wrestool -x --raw -t16 "$1" | iconv -c -f UTF-16LE -t UTF-8 | tr '\0' '\n' |
    awk -v key="$2" 'found && NF { print; exit }
      substr($0, length($0) - length(key) + 1) == key { found = 1 }'
}

# The fixed file version of a Windows file's version information, as a.b.c.d.
fixed_version() {
  local hex ms ls
  hex=$(wrestool -x --raw -t16 "$1" | od -An -v -tx1 | tr -d ' \n')
  hex=${hex#*bd04effe}  # VS_FIXEDFILEINFO's signature, then its version and the file version
  ms=${hex:8:8} ls=${hex:16:8}
  echo "$((16#${ms:6:2}${ms:4:2})).$((16#${ms:2:2}${ms:0:2})).$((16#${ls:6:2}${ls:4:2})).$((16#${ls:2:2}${ls:0:2}))"
}

# What an install of VERSION with PROGRAM's bytes leaves, with the sign-in start RUN (yes|no).
expect_installed() {
  local want_version=$1 want_program=$2 run=$3
  cmp -s "$instdir/velkora-time-tracker.exe" "$want_program" || fail "the installed program is not the $want_version build"
  [ -f "$instdir/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
  tr -d '\0' <"$shortcut" | grep -qaF "$exe_win" || fail "the shortcut does not open $exe_win"
  local entry name want got
  for entry in \
    "DisplayName|Velkora Time Tracker" \
    "DisplayVersion|$want_version" \
    "Publisher|Velkora" \
    "DisplayIcon|$exe_win,0" \
    "InstallLocation|$instdir_win" \
    "UninstallString|\"$instdir_win\\uninstall.exe\"" \
    "QuietUninstallString|\"$instdir_win\\uninstall.exe\" /S" \
    "NoModify|0x1" \
    "NoRepair|0x1"; do
    name=${entry%%|*} want=${entry#*|}
    got=$(reg_value "$uninstall_key" "$name")
    [ "$got" = "$want" ] || fail "uninstall entry $name is \"$got\", not \"$want\""
  done
  # The size in KiB, of the program and its uninstaller at least.
  local size kib
  size=$(reg_value "$uninstall_key" EstimatedSize)
  kib=$((($(stat -c %s "$want_program") + $(stat -c %s "$instdir/uninstall.exe")) / 1024))
  [ -n "$size" ] && ((size >= kib && size <= kib + 64)) || fail "EstimatedSize $size, the files take $kib KiB"
  got=$(reg_value "$run_key" "Velkora Time Tracker")
  if [ "$run" = yes ]; then
    [ "$got" = "\"$exe_win\"" ] || fail "Run value \"$got\""
  else
    [ -z "$got" ] || fail "a Run value nobody chose: $got"
  fi
}

# The installed program starts, serves its page and answers its probe.
expect_page_served() {
  start_program "$instdir/velkora-time-tracker.exe"
  local status
  status=$(curl -sS --max-time 10 -o "$work/page" -w '%{http_code}' "$page_url")
  [ "$status" = 200 ] && grep -q '<script nonce=' "$work/page" || fail "the installed program's page: $status"
  [[ "$(curl -sS --max-time 10 "${page_url}ping")" == '{"instance":'* ]] || fail "no probe answer"
}

# A real sign-in in the data folder, which the program keeps (it removes one it cannot read):
# the test binary saves connections there by turns until stopped, and a stop mid-save
# leaves the last whole one.
save_connection() {
  VELKORA_SAVE_LOOP=$(winepath -w "$data/connection.dat") wine "$stand_in" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 300); do
    [ -s "$data/connection.dat" ] && break
    sleep 0.1
  done
  kill "$pid" && wait "$pid" 2>/dev/null || true
  rm -f "$data/connection.dat.tmp"
  [ -s "$data/connection.dat" ] || fail "no connection.dat was saved"
  cp "$data/connection.dat" "$work/connection.dat"
}

# Everything is as the last install left it: the entry, files, shortcut and Run value.
snapshot() {
  {
    wine reg query "$uninstall_key" 2>&1
    reg_value "$run_key" "Velkora Time Tracker"
    find "$instdir" "$shortcut" "$data" -type f -exec sha256sum {} + 2>&1 | sort
  } | tr -d '\r' | grep -v '^$' >"$1"
}

# The three agree on the version: the setup's name, its version information and the
# program's.
[ "$(basename "$setup")" = "velkora-time-tracker-setup-$version.exe" ] || fail "setup named $(basename "$setup")"
for file in "$setup" "$program"; do
  [ "$(fixed_version "$file")" = "$version.0" ] || fail "$file has version $(fixed_version "$file")"
  for key in FileVersion ProductVersion; do
    [ "$(version_string "$file" "$key")" = "$version" ] || fail "$file's $key is $(version_string "$file" "$key")"
  done
  # The commit it was built from ("-modified" from a tree with changes).
  [[ "$(version_string "$file" Comments)" =~ ^Built\ from\ commit\ [0-9a-f]{40}(-modified)?$ ]] ||
    fail "$file's Comments is $(version_string "$file" Comments)"
done

# Signed: the setup, and what it installs, unchanged since it was signed.
verify_signature() {
  [ -z "$ca" ] || osslsigncode verify -CAfile "$ca" -in "$1" >"$work/verify.txt" 2>&1 ||
    fail "the signature of $1 does not verify: $(grep -iE 'mismatch|error|failed' "$work/verify.txt" | head -n 3)"
}
verify_signature "$setup"

# An older build: the same program with bytes after its end, which makes it another file.
old_version=0.0.1
cp "$program" "$work/old-program.exe"
echo "an older build" >>"$work/old-program.exe"
"$makensis" -V1 -WX -DVERSION=$old_version "-DPROGRAM=$work/old-program.exe" "-DICON=$icon" \
  "-DOUTFILE=$work/old-setup.exe" "$nsi" || fail "makensis could not make the older setup"

echo "installer: refusals"
# /D names a folder that exists as far as Windows can tell but cannot be written.
ln -s /proc "$WINEPREFIX/drive_c/read-only"
run_expecting 3 "$setup" /S '/D=C:\read-only\Velkora'
run_expecting 2 "$setup" /S /StartAtSignIn=maybe
! key_exists "$uninstall_key" || fail "a refused setup wrote its uninstall entry"
[ ! -e "$instdir" ] && [ ! -e "$shortcut" ] || fail "a refused setup left files"

# While a setup waits on its first page, a second one is refused. The first has its mutex
# once the probe (into the unwritable folder) says "another setup" instead of "folder".
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
busy=""
for _ in $(seq 1 60); do
  status=0
  wine "$setup" /S '/D=C:\read-only\Velkora' >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 4 ]; then busy=yes && break; fi
  [ "$status" -eq 3 ] || fail "setup beside another ended with status $status"
  sleep 0.5
done
[ -n "$busy" ] || fail "a second setup was not refused while one runs"
run_expecting 4 "$work/old-setup.exe" /S
kill "$setup_pid" && wait "$setup_pid" 2>/dev/null || true
setup_pid=""
[ ! -e "$instdir" ] || fail "the refused second setup installed"

echo "installer: first install, then an upgrade while the program runs"
begin=$(date +%s%N)
run_expecting 0 "$work/old-setup.exe" /S
echo "installer: install took $((($(date +%s%N) - begin) / 1000000)) ms"
expect_installed $old_version "$work/old-program.exe" no
expect_page_served
save_connection
instance="$data/instance.dat"
[ -e "$instance" ] || fail "no instance.dat while the program runs"

# The older program is asked to end through its tray window, ends as Quit ends it, and is
# replaced; the data stays as it was.
run_expecting 0 "$setup" /S /StartAtSignIn=yes
wait_for_program_end
[ ! -e "$instance" ] || fail "the program did not end in order (instance.dat is still there)"
expect_installed "$version" "$program" yes
cmp -s "$data/connection.dat" "$work/connection.dat" || fail "the upgrade changed connection.dat"
verify_signature "$instdir/velkora-time-tracker.exe"
verify_signature "$instdir/uninstall.exe"

# Without a choice on its command line, a setup keeps the earlier one.
run_expecting 0 "$setup" /S
expect_installed "$version" "$program" yes
expect_page_served

echo "installer: uninstall refused while the program hangs, then done"
snapshot "$work/before"
kill -STOP "$app_pid"
run_uninstall 5
kill -CONT "$app_pid"
snapshot "$work/after"
diff "$work/before" "$work/after" >&2 || fail "the refused uninstall changed something"

# The program runs, so the uninstall asks it to end first.
begin=$(date +%s%N)
run_uninstall 0
echo "installer: uninstall took $((($(date +%s%N) - begin) / 1000000)) ms"
wait_for_program_end
[ ! -e "$instdir" ] || fail "the program's folder is still there: $(ls -A "$instdir")"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
! key_exists "$uninstall_key" || fail "the uninstall entry is still there"
[ -z "$(reg_value "$run_key" "Velkora Time Tracker")" ] || fail "the Run value is still there"
cmp -s "$data/connection.dat" "$work/connection.dat" || fail "a silent uninstall changed connection.dat"

echo "installer: installs, upgrades over a running program, keeps the data and uninstalls under Wine"
