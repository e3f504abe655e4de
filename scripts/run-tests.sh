#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
# The tests start what they need themselves (a fresh Firebird database per test,
# printers on loopback ports, a private CUPS daemon, Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" -DCOMANDA_WERROR=ON
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
