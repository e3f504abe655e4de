#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs the test suite under them (docs/sanitizers.md).
# Fails when a test fails or when any process (a test, a server or program it
# started) reported a memory error or undefined behaviour.
#
# Usage: run-asan.sh [CTEST_ARGUMENT...]
#   the arguments go to CTest, e.g. -R '^LineReader\.' to run some tests only
#   (everything is built all the same; while iterating, build one test with
#   cmake --build build-asan --target NAME)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMANDA_ASAN=ON -DCOMANDA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# Every instrumented process writes AddressSanitizer's reports to a file of
# its own here; undefined behaviour ends the process at its first report
# (halt_on_error=1), which goes to its standard error: into the tests' log
# below, or into the test's own output for a server a test started.
reports="$build/asan-reports"
log="$build/asan-tests.log"
rm -rf "$reports" && mkdir -p "$reports"
# Leaks are not checked (detect_leaks=0): Firebird's client library and its
# embedded engine, and Qt's plugins, keep what they allocate to the end of
# the process on purpose, and a process ended by a signal (the servers the
# tests stop) leaves its heap as it was; what a session holds is bounded by
# the admission and limits tests instead.
export ASAN_OPTIONS="log_path=$reports/asan detect_leaks=0 exitcode=67 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

# Left out: the tests that hold the server to an address-space limit
# (prlimit --as, RLIMIT_AS: the sanitizer's shadow memory alone reserves
# terabytes of address space, and the server does not start) or to a bound
# on its memory (redzones and the quarantine of freed blocks grow the heap
# by design). The normal suite runs them.
unfit='^(ServerProcess\.RunningOutOfMemoryEndsOnlyTheSessionThatNeededIt'
unfit+='|ServerUnderLimits\.AFloodPastTheOpenFileLimitIsRefusedWhileTabletsAreServed'
unfit+='|ServerUnderLimits\.UnauthenticatedGiantLinesAreCutAt64KiBInBoundedMemory'
unfit+='|ServerLimits\.GiantBatchesGetOneRefusalOrAnswersOfBoundedSizeWhileOthersAreServed)$'

cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" -E "$unfit" "$@" 2>&1 | tee "$log" || status=$?

if compgen -G "$reports/*" >/dev/null || grep -q 'runtime error:' "$log"; then
  compgen -G "$reports/*" >/dev/null && cat "$reports"/*
  echo "run-asan: reports, by place:" >&2
  cat "$log" $(compgen -G "$reports/*" || true) |
    grep -h -E '^SUMMARY: AddressSanitizer|runtime error:' | sed -E 's/^.*(SUMMARY|\/[^ ]+:[0-9]+:[0-9]+: runtime error)/\1/' |
    sort | uniq -c | sort -rn | head -n 20 >&2
  echo "run-asan: the reports are in $reports and $log" >&2
  status=1
fi
exit $status
