#!/usr/bin/env bash
# scripts/check-include-circles on small trees: a source including back what includes its
# header is a circle; a header and its own source, a chain, and a missing (generated) header
# are not.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-include-circles
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/a" "$tree/b"
printf '#include "b/two.h"\n#include "build_config.h"\n' >"$tree/a/one.h"
printf '#include "a/one.h"\n' >"$tree/a/one.cpp"
printf '#pragma once\n' >"$tree/b/two.h"
printf '#include "b/two.h"\n#include "b/three.h"\n' >"$tree/b/two.cpp"
printf '#pragma once\n' >"$tree/b/three.h"
if ! out=$("$check" "$tree"); then
  echo "include-circles: a tree without a circle failed: $out" >&2
  exit 1
fi
printf '#include "a/one.h"\n' >"$tree/b/three.cpp"
if out=$("$check" "$tree"); then
  echo "include-circles: the circle a/one -> b/two -> b/three -> a/one passed" >&2
  exit 1
fi
if [ "$out" != "include circle: a/one -> b/two -> b/three -> a/one" ]; then
  echo "include-circles: said \"$out\"" >&2
  exit 1
fi
