#!/usr/bin/env bash
# Builds the project into build/ (binaries in build/bin), always configured
# the same way (warnings as errors included), so that the demo, the tests and
# a developer's build share one build tree and never rebuild each other's work.
#
# Usage: build.sh [--target NAME]... [CMAKE_CONFIGURE_ARGUMENT...]
#   --target NAME   build only that target and what it needs (repeatable);
#                   by default everything: server, client, tests, benchmarks
# Other arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMANDA_WERROR=ON "${configure[@]}" >/dev/null
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
