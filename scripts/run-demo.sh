#!/usr/bin/env bash
# Runs the server on a demo database created on the spot (demo-data/ beside
# this repository's files), without a window. Extra arguments go to the
# server, e.g. --port 2110 when not running as root (211 is a privileged port).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"

data="$root/demo-data"
mkdir -p "$data"
if [ ! -f "$data/VELTRONA.FDB" ]; then
  "$root/db/create-database" "$data/VELTRONA.FDB" --demo --computer-name "$(hostname)" --data-folder "$data"
fi
config="$data/comanda.ini"
if [ ! -f "$config" ]; then
  umask 077
  cat > "$config" <<INI
[database]
path=$data/VELTRONA.FDB
user=sysdba
password=

[server]
port=211
computer-name=$(hostname)

[printing]
data-folder=$data
report-folder=$data/relatorios
INI
fi
echo "demo: settings in $config; connect with: build/bin/comanda-client --config $config EchoString ola" >&2
exec "$root/build/bin/comanda-server" --config "$config" --headless "$@"
