#!/usr/bin/env bash
# Runs the Windows test binary under Wine with its output in a file, shown when it ends.
# Wine's background processes (the desktop and its notification area, started for the
# first program that makes a window) inherit that program's output; on ctest's pipe they
# would keep it open for ever. Usage: run_tests.sh velkora_tests.exe [gtest flags]
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
wine "$@" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
exit "$status"
