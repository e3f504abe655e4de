#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each on a copy
# of its corpus (fuzz/): for COMANDA_FUZZ_SECONDS (60 by default), or with
# --runs N for N inputs each (CI's form: its corpus, then inputs made from
# it). Fails when a target crashes or a sanitizer reports (the input is kept
# in build-fuzz/fuzz/<target>/artifacts/).
#
# Usage: run-fuzz.sh [--runs N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=0
case "${1:-}" in
  --runs) runs="${2:?run-fuzz: --runs takes a number}" ;;
  "") ;;
  *) echo "run-fuzz: unknown argument $1" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCOMANDA_FUZZ=ON \
  -DCOMANDA_BUILD_TESTS=OFF -DCOMANDA_BUILD_BENCH=OFF \
  -DCOMANDA_FUZZ_SECONDS="${COMANDA_FUZZ_SECONDS:-60}" -DCOMANDA_FUZZ_RUNS="$runs" >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target fuzz
