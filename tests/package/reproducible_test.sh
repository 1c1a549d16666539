#!/usr/bin/env bash
# Release builds are reproducible: this tree, copied to another folder and built again,
# gives byte for byte the Windows program, the setup and the
# Debian package in build/package-windows and build/package-linux (scripts/package, unsigned).
# A difference is named by file and offset.
#   reproducible_test.sh               builds again in a temporary folder and compares
#   reproducible_test.sh rebuild DIR   only builds again, in DIR (made afresh)
#   reproducible_test.sh compare DIR [KEPT]
#                                      compares with what `rebuild DIR` made (the first
#                                      build's files as `keep KEPT` kept them, if named)
#   reproducible_test.sh keep KEPT     keeps the first build's files as they are now (signing
#                                      the release changes them in place)
# The rebuild needs nothing from the first build, so scripts/test runs it beside the other
# builds. It never takes objects from the compiler cache: every file is compiled again, from
# the paths as CMake writes them, so a release made through the cache (which writes them from
# the build folder) is checked against one made without it.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "reproducible: $*" >&2
  exit 1
}

files() {
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/package-windows/CMakeCache.txt")
  [ -n "$version" ] || fail "$1/package-windows has no release build: run scripts/package windows"
  echo "package-windows/src/velkora-time-tracker.exe"
  echo "package-windows/velkora-time-tracker-setup-$version.exe"
  echo "package-linux/velkora-time-tracker_${version}_amd64.deb"
}

# The same commit, with this tree's changes and new files on it, so that a tree being worked
# on is compared as it stands; built there with nothing from the compiler cache.
rebuild() {
  local again=$1
  rm -rf "$again"
  mkdir -p "$(dirname "$again")"
  git clone -q --shared . "$again"
  git diff HEAD --binary | git -C "$again" apply --allow-empty
  git ls-files -z --others --exclude-standard | tar -c --null -T - | tar -x -C "$again"
  # The time each first build recorded, which for a tree with changes is the time it was built
  # at (scripts/test sets one for all its builds instead).
  local windows linux
  windows=${SOURCE_DATE_EPOCH:-$(cat build/package-windows/source-date-epoch 2>/dev/null || true)}
  linux=${SOURCE_DATE_EPOCH:-$(cat build/package-linux/source-date-epoch 2>/dev/null || true)}
  echo "reproducible: building again in $again"
  (cd "$again" && export CCACHE_DISABLE=1 &&
    SOURCE_DATE_EPOCH=$windows scripts/package windows &&
    SOURCE_DATE_EPOCH=$linux scripts/package linux) \
    >"$again.log" 2>&1 || { tail -n 30 "$again.log" >&2; fail "the second build failed"; }
}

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

# Fails unless the first build's release files are all in FOLDER/build.
present() {
  local file
  for file in "${@:2}"; do
    [ -f "$1/build/$file" ] || fail "$1/build/$file is missing: run scripts/package windows and linux"
  done
}

keep() {
  local kept=$1 file list
  list=$(files build)
  mapfile -t built <<<"$list"
  present . "${built[@]}"
  rm -rf "$kept"
  # The release build's cache names the version, and so the files.
  for file in package-windows/CMakeCache.txt "${built[@]}"; do
    mkdir -p "$kept/build/$(dirname "$file")"
    cp "build/$file" "$kept/build/$file"
  done
}

compare() {
  local again=$1 first=$2 work file list differ=0
  list=$(files "$first/build")
  mapfile -t built <<<"$list"
  work=$(mktemp -d /tmp/velkora-compare.XXXXXX)
  trap 'rm -rf "$work"' RETURN
  present "$first" "${built[@]}"
  for file in "${built[@]}"; do
    if cmp -s "$first/build/$file" "$again/build/$file"; then
      echo "reproducible: $file is the same"
      continue
    fi
    differ=1
    echo "reproducible: $file differs: $(describe "$first/build/$file" "$again/build/$file")" >&2
    # Inside a package, which of its members and files differ.
    if [[ "$file" == *.deb ]]; then
      for side in one two; do
        mkdir -p "$work/$side/tree"
        src=$first/build/$file
        [ "$side" = one ] || src=$again/build/$file
        (cd "$work/$side" && ar x "$src")
        dpkg-deb --extract "$src" "$work/$side/tree"
        dpkg-deb --ctrl-tarfile "$src" | tar -x -C "$work/$side/tree"
      done
      for member in $(ar t "$first/build/$file"); do
        cmp -s "$work/one/$member" "$work/two/$member" ||
          echo "reproducible:   member $member: $(describe "$work/one/$member" "$work/two/$member")" >&2
      done
      (cd "$work/one/tree" && find . -type f | sort) | while read -r inner; do
        cmp -s "$work/one/tree/$inner" "$work/two/tree/$inner" ||
          echo "reproducible:   ${inner#./}: $(describe "$work/one/tree/$inner" "$work/two/tree/$inner")" >&2
      done
    fi
  done
  # Gone before the verdict: fail exits, and a RETURN trap does not run on exit.
  rm -rf "$work"
  ((differ == 0)) || fail "two builds of one commit differ"
  echo "reproducible: the program, the setup and the package are the same from both builds"
}

case "${1:-}" in
  rebuild) rebuild "$(realpath -m -- "$2")" ;;
  compare) compare "$(realpath -m -- "$2")" "$(realpath -m -- "${3:-.}")" ;;
  keep) keep "$(realpath -m -- "$2")" ;;
  "")
    temporary=$(mktemp -d /tmp/velkora-rebuild.XXXXXX)
    trap 'rm -rf "$temporary"' EXIT
    rebuild "$temporary/another-folder"
    compare "$temporary/another-folder" "$PWD"
    ;;
  *)
    echo "usage: reproducible_test.sh [rebuild DIR | compare DIR [KEPT] | keep KEPT]" >&2
    exit 2
    ;;
esac
