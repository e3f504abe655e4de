#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the server
# needs; with --fuzz also what the fuzz build needs (clang and its libFuzzer
# runtime), with --lint what scripts/run-lint.sh needs (clang-tidy, clang-format, cppcheck). Idempotent: packages already present are left alone, and nothing
# is asked of apt when all of them are there.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config
  # Qt 6: core, network, serial ports, widgets, printing
  qt6-base-dev qt6-serialport-dev libqt6svg6
  # the kitchen screens' web server: Qt HTTP server and WebSockets
  qt6-httpserver-dev qt6-websockets-dev
  # Firebird 3: client library and its headers (the data layer speaks its own
  # API), embedded engine, isql-fb and gstat (fbstat) for the schema scripts and
  # the database header, the server binary for the tests of server attachments
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # spooler printers and report templates
  libcups2-dev cups cups-client cups-bsd libkainjow-mustache-dev
  # what the server tells systemd (sd_notify: readiness, status, watchdog)
  libsystemd-dev
  # the sessions' reader of request lines
  libsimdjson-dev
  # tests: GoogleTest, a headless X server, a tray host, fonts for the window
  libgtest-dev xvfb xauth trayer fonts-dejavu-core x11-utils
  # tests: looking at the windows and acting as the operator (XTEST)
  libxcb1-dev libxcb-xtest0-dev
  # tests: reading report PDFs back (page size, words and their positions)
  poppler-utils
  # tests: the kitchen screens' pages in a headless browser (its DevTools protocol)
  chromium
  # tests: a tablet that vanishes from the network (a namespace of the test's own)
  iproute2
)
if [ "${1:-}" = "--fuzz" ]; then
  # the fuzz build (COMANDA_FUZZ, fuzz/): clang with the libFuzzer and sanitizer runtimes
  PACKAGES+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "--lint" ]; then
  # the static checks (scripts/run-lint.sh, .clang-tidy, .clang-format)
  PACKAGES+=(clang-tidy clang-format cppcheck)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# tests: Node.js with npm (the OpenRPC checks and the JavaScript example
# tablet) and Python 3 (the Python example tablet). Debian's, unless these
# commands come from another installation already (Debian's npm conflicts
# with other Node.js packages).
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: these packages are missing and root is needed to install them: ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
