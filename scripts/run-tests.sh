#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
# The tests start what they need themselves (a fresh Firebird database per test,
# printers on loopback ports, a private CUPS daemon, Xvfb, the npm packages of
# the protocol checks under build/node).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
