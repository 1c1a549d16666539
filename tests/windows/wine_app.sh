# The real Windows program under Wine, for the tests beside this file: a stand-in Edge (the
# test binary) that records how it was started, the program started in the background with
# its page address, and its end through its tray window as Quit ends it. Source it with
# WINEPREFIX set, `work` naming a scratch folder and a `fail MESSAGE` function.

# Puts the stand-in browser where the program looks for Edge. Usage: use_stand_in_edge TESTS_EXE
use_stand_in_edge() {
  stand_in=$1
  wine cmd /c exit >/dev/null 2>&1  # makes sure the prefix exists
  local edge="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"
  mkdir -p "$(dirname "$edge")"
  cp "$stand_in" "$edge"
  # The stand-in records its arguments here (a Windows path to the same file).
  export VELKORA_STAND_IN_ARGS="Z:${work//\//\\}\\args.txt"
}

# Waits until the stand-in browser has recorded a whole start.
wait_for_browser() {
  for _ in $(seq 1 300); do
    [ -s "$work/args.txt" ] && [ "$(tail -c1 "$work/args.txt" | od -An -c | tr -d ' ')" = '\n' ] && return 0
    sleep 0.2
  done
  return 1
}

# Starts the program in the background (app_pid) and waits for its first window: the
# browser's arguments in browser_args, the page's address in page_url. Usage: start_program EXE
start_program() {
  rm -f "$work/args.txt"
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  wait_for_browser || fail "the program did not start its browser"
  mapfile -t browser_args < <(tr -d '\r' <"$work/args.txt")
  page_url=${browser_args[1]#--app=}
}

# Waits up to a minute for the program started by start_program to end, which it must with
# status 0.
wait_for_program_end() {
  local status=0
  for _ in $(seq 1 300); do
    grep -qs '^State:[[:space:]]*[^Z]' "/proc/$app_pid/status" || break  # ended, or a zombie
    sleep 0.2
  done
  grep -qs '^State:[[:space:]]*[^Z]' "/proc/$app_pid/status" && fail "the program did not end"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# Asks the program to end through its tray window, as Quit does, and waits for its end.
quit_program() {
  VELKORA_CLOSE_WINDOW_CLASS=VelTimeTrackerTray wine "$stand_in" >/dev/null 2>&1 ||
    fail "no tray window to close (is there a display?)"
  wait_for_program_end
}
