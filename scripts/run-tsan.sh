#!/usr/bin/env bash
# Builds the threaded parts with ThreadSanitizer in build-tsan/ and runs
# their tests under it: the session tests, the kitchen and check runs and the
# short load runs (docs/sanitizers.md). Fails when a test fails or when any
# process (a test, a server it started, the load player) reported a race.
#
# Usage: run-tsan.sh [--short] [--report-only]
#   --short        what CI runs: the session tests and the tests where
#                  tablets print at the same moment, without the load player
#   --report-only  a failing test still fails the run; the findings are
#                  printed and counted but do not (docs/sanitizers.md says
#                  which findings are open)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tsan"
short=false
strict=true
for arg in "$@"; do
  case "$arg" in
    --short) short=true ;;
    --report-only) strict=false ;;
    *) echo "run-tsan: unknown argument $arg" >&2; exit 2 ;;
  esac
done

targets=(test_server_sessions test_kitchen_printing test_check_printing)
sessions='ServerSessions|ServerWithoutDatabase|SessionThreads|EventLoopThread'
tests="^($sessions|KitchenPrinting|KitchenPrintingServer|CheckRun|CheckPrintingServer|ChildProcess|ScreenBoard|KitchenScreen)\\.|^load_player_"
if $short; then
  tests="^($sessions|KitchenPrintingServer|CheckPrintingServer)\\."
else
  targets+=(test_child_process comanda-load comanda-server comanda-client test_screen_board test_kitchen_screen)
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMANDA_WERROR=ON -DCOMANDA_TSAN=ON >/dev/null
cmake --build "$build" -j "$(nproc)" $(printf -- '--target %s ' "${targets[@]}")

# Every instrumented process writes its reports to a file of its own here.
reports="$build/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
# A process with findings exits with 66, failing its test, unless only reporting.
exitcode=66
$strict || exitcode=0
# detect_deadlocks=0: creating a database (the print journal, at a server's
# first start) holds more of the engine's own mutexes at once than the
# checker's lock-order tracking can count, and the checker then stops the
# process on its own internal check; the data-race checking stays whole.
# die_after_fork=0: the screens' tests start the browser and the database
# tools from a test process that has threads (the child runs exec at once).
export TSAN_OPTIONS="suppressions=$root/tests/tsan-suppressions.txt log_path=$reports/report halt_on_error=0 exitcode=$exitcode detect_deadlocks=0 die_after_fork=0 ${TSAN_OPTIONS:-}"

cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" -R "$tests" || status=$?

if compgen -G "$reports/report.*" >/dev/null; then
  $strict && cat "$reports"/report.*
  echo "run-tsan: ThreadSanitizer reported $(cat "$reports"/report.* | grep -c '^WARNING: ThreadSanitizer') finding(s), by innermost place:" >&2
  grep -h '^SUMMARY: ThreadSanitizer' "$reports"/report.* | sort | uniq -c | sort -rn | head -n 20 >&2
  echo "run-tsan: the reports are in $reports" >&2
  $strict && status=1
fi
exit $status
