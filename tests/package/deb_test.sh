#!/usr/bin/env bash
# The Debian package: its control fields, its files, the menu entry (desktop-file-validate)
# and the icon's sizes; then, as root, apt installs it in a clean Debian chroot, where the
# program's libraries all resolve and it starts and serves its page. Usage: deb_test.sh
# BUILD_DIR (where cpack made the package; the chroot's base system is kept there too)
set -euo pipefail

fail() {
  echo "package: $*" >&2
  exit 1
}

build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/velkora-time-tracker_${version}_amd64.deb
[ -n "$version" ] && [ -f "$deb" ] || fail "no package for version \"$version\" in $build"
work=$(mktemp -d)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "package: control fields"
field() { dpkg-deb --field "$deb" "$1"; }
for entry in \
  "Package|^velkora-time-tracker$" \
  "Version|^$version$" \
  "Architecture|^amd64$" \
  "Section|^utils$" \
  "Maintainer|^.+ <.+@.+>$" \
  "Depends|(^|, )libcurl4( |,|$)" \
  "Depends|(^|, )libssl3( |,|$)" \
  "Depends|(^|, )libstdc\+\+6( |,|$)" \
  "Depends|(^|, )libsystemd0( |,|$)" \
  "Depends|(^|, )libxcb1( |,|$)" \
  "Depends|(^|, )libxcb-res0( |,|$)" \
  "Recommends|(^|, )chromium( |,|$)" \
  "Recommends|(^|, )xdg-utils( |,|$)"; do
  name=${entry%%|*} pattern=${entry#*|}
  [[ "$(field "$name")" =~ $pattern ]] || fail "$name is \"$(field "$name")\", which does not match $pattern"
done
# What it was built from, and its checksum as published beside it.
[[ "$(field Description)" =~ Built\ from\ commit\ [0-9a-f]{40}(-modified)?\. ]] ||
  fail "the description does not name the commit: $(field Description)"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the package"
# A browser is recommended, never required.
[[ "$(field Depends)" != *chrom* ]] || fail "Depends requires a browser: $(field Depends)"

echo "package: files"
icon_sizes=(16 24 32 48 64 128 256)
{
  echo "./usr/bin/velkora-time-tracker"
  echo "./usr/share/applications/velkora-time-tracker.desktop"
  for size in "${icon_sizes[@]}"; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/velkora-time-tracker.png"
  done
  echo "./usr/share/icons/hicolor/scalable/apps/velkora-time-tracker.svg"
} | sort >"$work/expected"
dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the expected ones"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/velkora-time-tracker$' "$work/contents" ||
  fail "the program is not an executable owned by root"

dpkg-deb --extract "$deb" "$work/tree"
share=$work/tree/usr/share
desktop-file-validate "$share/applications/velkora-time-tracker.desktop" ||
  fail "the menu entry is not valid"
# The entry starts the installed program and names the installed icon.
[ "$(sed -n 's/^Exec=//p' "$share/applications/velkora-time-tracker.desktop")" = velkora-time-tracker ] ||
  fail "the menu entry does not start velkora-time-tracker"
[ "$(sed -n 's/^Icon=//p' "$share/applications/velkora-time-tracker.desktop")" = velkora-time-tracker ] ||
  fail "the menu entry does not name the icon velkora-time-tracker"
# Each PNG is as large as its folder says: its IHDR's width and height, big-endian at 16.
for size in "${icon_sizes[@]}"; do
  png="$share/icons/hicolor/${size}x${size}/apps/velkora-time-tracker.png"
  read -r width height < <(od -An -t u1 -j 16 -N 8 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "$width $height" = "$size $size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/velkora-time-tracker.svg" || fail "the scalable icon is no SVG"

if [ "$(id -u)" -ne 0 ]; then
  echo "package: the install in a clean Debian chroot needs root; not run"
  exit 0
fi

echo "package: apt install in a clean Debian chroot"
# The base system once, from the mirror this machine's apt uses.
base=$build/debian-base
if [ ! -e "$base/.complete" ]; then
  rm -rf "$base"
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 || true)
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  debootstrap --variant=minbase "$suite" "$base" "${mirror:-http://deb.debian.org/debian}" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
  touch "$base/.complete"
fi
root=$work/root
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/package.deb"
chroot "$root" apt-get update -qq >"$work/apt.log" 2>&1 &&
  chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    /tmp/package.deb >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt could not install the package"; }
[ "$(chroot "$root" dpkg-query -W -f '${Status}' velkora-time-tracker)" = "install ok installed" ] ||
  fail "the package is not installed"
if chroot "$root" ldd /usr/bin/velkora-time-tracker | grep 'not found'; then
  fail "the installed program misses libraries"
fi
desktop-file-validate "$root/usr/share/applications/velkora-time-tracker.desktop" ||
  fail "the installed menu entry is not valid"

# The installed program opens its page in a stand-in chromium that records its arguments.
cat >"$root/usr/local/bin/chromium" <<'STAND_IN'
#!/bin/sh
printf '%s\n' "$@" >/tmp/browser-args.tmp && mv /tmp/browser-args.tmp /tmp/browser-args
STAND_IN
chmod +x "$root/usr/local/bin/chromium"
chroot "$root" env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin velkora-time-tracker \
  >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 1 150); do
  [ -s "$root/tmp/browser-args" ] && break
  sleep 0.2
done
[ -s "$root/tmp/browser-args" ] || fail "the installed program did not start its browser"
url=$(sed -n 's/^--app=//p' "$root/tmp/browser-args")
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+/app/[0-9a-f]{64}/$ ]] || fail "page address \"$url\""
status=$(curl -sS --max-time 10 -o "$work/page" -w '%{http_code}' "$url")
[ "$status" = 200 ] && grep -q '<script nonce=' "$work/page" || fail "the installed program's page: $status"
[ -f "$root/root/.cache/Vel/TimeTracker/instance.dat" ] || fail "no instance.dat in ~/.cache/Vel/TimeTracker"

echo "package: the .deb has its fields and files, installs in a clean Debian and its program serves its page"
