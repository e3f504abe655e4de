#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for
# COMANDA_FUZZ_SECONDS (60 by default) on a copy of its corpus (fuzz/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCOMANDA_FUZZ=ON \
  -DCOMANDA_BUILD_TESTS=OFF -DCOMANDA_BUILD_BENCH=OFF \
  -DCOMANDA_FUZZ_SECONDS="${COMANDA_FUZZ_SECONDS:-60}" >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target fuzz
