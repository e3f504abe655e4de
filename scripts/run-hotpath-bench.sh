#!/usr/bin/env bash
# The hot path's figures: the server's cost per call as ratios against true
# floors measured in the same run (a blocking server with a thread per
# connection, plain read and write, running the same statements through
# Firebird's own client API). Each benchmark runs pinned (server and tablets
# on one CPU with taskset) and unpinned, each figure the median of the
# rounds of one run; the "figure:" lines of every run are printed last.
#
# Usage: run-hotpath-bench.sh [--cpu N] [--runs N] [--no-build]
#   --cpu N      the CPU of the pinned runs (1 by default)
#   --runs N     runs of each benchmark, pinned and unpinned (1 by default)
#   --no-build   use the binaries already in build/bin
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cpu=1
runs=1
build=true
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --no-build) build=false; shift ;;
    *) echo "run-hotpath-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
if $build; then
  "$root/scripts/build.sh" --target bench_server --target bench_providers
fi
bin="$root/build/bin"
figures="$(mktemp)"
trap 'rm -f "$figures"' EXIT
status=0
for run in $(seq "$runs"); do
  for mode in pinned unpinned; do
    prefix=()
    [ "$mode" = pinned ] && prefix=(taskset -c "$cpu")
    for bench in bench_server bench_providers; do
      echo "== $bench, $mode, run $run"
      out="$("${prefix[@]}" "$bin/$bench" 2>&1)" || status=1
      echo "$out"
      grep '^figure:' <<<"$out" | sed "s/^figure:/$mode run $run:/" >>"$figures" || true
    done
  done
done
echo "== figures (ratio, then target)"
sort -s -k1,1 "$figures"
exit "$status"
