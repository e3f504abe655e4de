#!/usr/bin/env bash
# Builds the project and plays the long dinner rush: 200 tablets for five
# minutes with every fault, 1,000 idle connections and two clients that send
# a byte a second. Arguments are added to the player's options and win over
# these (docs/load.md lists them), e.g. `scripts/run-load.sh --tablets 500`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
exec "$root/build/bin/comanda-load" --tablets 200 --duration 300 --faults all \
    --idle-connections 3000 --slow-clients 1000 --wrong-keys "$@"
