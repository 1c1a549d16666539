# Runs Orca with its debug log written line by line, so that a test reads what Orca says as
# it says it (its own log is buffered and only complete once Orca has ended).
#   python3 orca_logged.py LOG PREFS_DIR
# Orca refuses to start beside another Orca of the same user; tests run several at once, each
# on a display and buses of its own, so that check is left out here.
import builtins
import runpy
import sys

log, prefs = sys.argv[1], sys.argv[2]
orca = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
main = orca["main"]
main.__globals__["otherOrcas"] = lambda: []
main.__globals__["open"] = lambda path, mode="r": builtins.open(
    path, mode, buffering=1, encoding="utf-8"
)
sys.argv = ["orca", "--debug-file", log, "--user-prefs", prefs]
sys.exit(main())
