#!/usr/bin/env bash
# Release builds are reproducible: this tree, copied to another folder and built again later,
# gives byte for byte the Windows program, the setup and the
# Debian package in build/package-windows and build/package-linux (scripts/package, unsigned).
# A difference is named by file and offset. Usage: reproducible_test.sh (from anywhere)
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "reproducible: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package-windows/CMakeCache.txt)
[ -n "$version" ] || fail "build/package-windows has no release build: run scripts/package windows"
files=(
  package-windows/src/velkora-time-tracker.exe
  "package-windows/velkora-time-tracker-setup-$version.exe"
  "package-linux/velkora-time-tracker_${version}_amd64.deb"
)
for file in "${files[@]}"; do
  [ -f "build/$file" ] || fail "build/$file is missing: run scripts/package windows and linux"
done

work=$(mktemp -d /tmp/velkora-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The same commit, with this tree's changes and new files on it, so that a tree being worked
# on is compared as it stands.
again=$work/another-folder
git clone -q --shared . "$again"
git diff HEAD --binary | git -C "$again" apply --allow-empty
git ls-files -z --others --exclude-standard | tar -c --null -T - | tar -x -C "$again"

echo "reproducible: building again in $again"
(cd "$again" && scripts/package windows && scripts/package linux) >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fail "the second build failed"; }

# Where two files first differ, and how many bytes differ.
describe() {
  local first count
  first=$(cmp "$1" "$2" | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p' || true)
  count=$(cmp -l "$1" "$2" 2>/dev/null | wc -l || true)
  if [ -n "$first" ]; then
    printf 'first at offset %d (0x%x), %d bytes differ' $((first - 1)) $((first - 1)) "$count"
  else
    printf 'sizes %d and %d' "$(stat -c %s "$1")" "$(stat -c %s "$2")"
  fi
}

differ=0
for file in "${files[@]}"; do
  if cmp -s "build/$file" "$again/build/$file"; then
    echo "reproducible: $file is the same"
    continue
  fi
  differ=1
  echo "reproducible: $file differs: $(describe "build/$file" "$again/build/$file")" >&2
  # Inside a package, which of its members and files differ.
  if [[ "$file" == *.deb ]]; then
    for side in one two; do
      mkdir -p "$work/$side/tree"
      src=$PWD/build/$file
      [ "$side" = one ] || src=$again/build/$file
      (cd "$work/$side" && ar x "$src")
      dpkg-deb --extract "$src" "$work/$side/tree"
      dpkg-deb --ctrl-tarfile "$src" | tar -x -C "$work/$side/tree"
    done
    for member in $(ar t "build/$file"); do
      cmp -s "$work/one/$member" "$work/two/$member" ||
        echo "reproducible:   member $member: $(describe "$work/one/$member" "$work/two/$member")" >&2
    done
    (cd "$work/one/tree" && find . -type f | sort) | while read -r inner; do
      cmp -s "$work/one/tree/$inner" "$work/two/tree/$inner" ||
        echo "reproducible:   ${inner#./}: $(describe "$work/one/tree/$inner" "$work/two/tree/$inner")" >&2
    done
  fi
done
((differ == 0)) || fail "two builds of one commit differ"
echo "reproducible: the program, the setup and the package are the same from both builds"
