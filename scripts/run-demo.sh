#!/usr/bin/env bash
# Runs the server on a demo database created on the spot (demo-data/ beside
# this repository's files), without a window. Extra arguments go to the
# server, e.g. --port 2110 when not running as root (211 is a privileged port).
# The port it is started with is written to the demo's settings, so that the
# command-line client and the example tablets given those settings reach it;
# started without --port it keeps the port of its settings (211 at first).
# Builds only the server and the command-line client, configured as the tests
# are (scripts/build.sh), so neither build redoes the other's work.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/demo-data"
config="$data/comanda.ini"

port=
if [ -f "$config" ]; then port=$(sed -n 's/^port=//p' "$config" | head -n 1); fi
port=${port:-211}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --port) port="${args[$((i + 1))]:-}" ;;
    --port=*) port="${args[$i]#--port=}" ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "demo: --port takes a port number from 1 to 65535" >&2
  exit 2
fi

"$root/scripts/build.sh" --target comanda-server --target comanda-client

mkdir -p "$data"
if [ ! -f "$data/VELTRONA.FDB" ]; then
  "$root/db/create-database" "$data/VELTRONA.FDB" --demo --computer-name "$(hostname)" --data-folder "$data"
fi
if [ ! -f "$config" ]; then
  umask 077
  cat > "$config" <<INI
[database]
path=$data/VELTRONA.FDB
user=sysdba
password=

[server]
port=$port
computer-name=$(hostname)

[printing]
report-folder=$data/relatorios
INI
elif grep -q '^port=' "$config"; then
  # The one port= line of the settings: the [server] port.
  sed -i "s/^port=.*/port=$port/" "$config"
else
  sed -i "s/^\[server\]\$/[server]\nport=$port/" "$config"
fi
echo "demo: settings in $config; connect with:" >&2
echo "  $root/build/bin/comanda-client --config $config --port $port EchoString ola" >&2
exec "$root/build/bin/comanda-server" --config "$config" --headless "$@"
