#!/usr/bin/env bash
# Checks that the install step is enough on a fresh Debian 12: makes a
# minimal Debian 12 root (debootstrap --variant=minbase, from the Debian
# mirror this machine's apt uses) in a temporary folder, clones the committed
# HEAD of this checkout into it and there, as root in a chroot:
#
#   install-deps   scripts/install-deps.sh, as on a new machine
#   build          scripts/build.sh, only the server, the command-line client
#                  and the protocol clients' tests
#   clients        the tests of tests/clients: the npm installs of the
#                  protocol checks and the JavaScript example tablet (npm ci
#                  from the committed lock files), the OpenRPC checks and the
#                  example tablets, with Debian's Node.js and npm
#   demo           scripts/run-demo.sh with the built server, and the
#                  command-line client's EchoString against it
#
# Nothing is kept between runs but a copy of the fresh debootstrap root
# (scripts/lib/debian-root.sh, which scripts/check-package.sh shares): the
# root, its packages, the build and npm's cache go with the temporary folder. This machine's certificate authorities
# (/etc/ssl/certs, /usr/local/share/ca-certificates, NODE_EXTRA_CA_CERTS),
# npm's cafile, registry and proxies and the proxy variables are handed to
# the root, so that npm reaches its registry as it does here, and so are
# apt's proxy settings.
#
# Needs root (debootstrap, chroot, mounts) and installs Debian's debootstrap
# when it is missing. Everything that touches the root runs in a mount
# namespace and a PID namespace of its own: no mount of the root is ever seen
# from outside them (nor removed with the folder), and no process started in
# the root outlives the run. Ends with one summary line; exits with 1 when a
# step failed.
#
# Usage: check-fresh-machine.sh
set -euo pipefail
name=check-fresh-machine
targets=(comanda-server comanda-client test_protocol_clients)
# The tests of tests/clients/CMakeLists.txt.
client_tests='^(npm_install_protocol_checks|npm_install_example_tablet)$|^(ProtocolClients|ChildPrograms)\.'

# shellcheck source=lib/debian-root.sh
source "$(dirname "$0")/lib/debian-root.sh"

# ---- inside the namespaces: the root, its mounts, the steps in the chroot

# Usage: check-fresh-machine.sh --in-namespace WORK MIRROR SECURITY_MIRROR REPOSITORY COMMIT
if [ "${1:-}" = "--in-namespace" ]; then
  work=$2 mirror=$3 security=$4 repo=$5 commit=$6
  exit_on_signals

  begin debootstrap
  make_root "$work/root" "$mirror" "$security" "$work/debootstrap.log" || exit 1
  git clone -q --no-checkout --no-hardlinks "$repo" "$target/root/comanda"
  git -C "$target/root/comanda" checkout -q --detach "$commit"
  passed

  mount_root

  step() { # step NAME COMMAND
    begin "$1"
    in_root "$2" || exit 1
    passed
  }

  step install-deps 'scripts/install-deps.sh'
  in_root 'echo "node $(node --version), npm $(npm --version)"' > "$work/versions" || true
  say "$(cat "$work/versions")"
  step build "scripts/build.sh$(printf ' --target %s' "${targets[@]}")"
  step clients "cd build && ctest --output-on-failure --no-tests=error -j \$(nproc) -R '$client_tests' | tee /root/clients.log"
  # On a free port: the root shares this machine's network.
  step demo '
    port=21100
    while (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do port=$((port + 1)); done
    scripts/run-demo.sh --port $port > /tmp/demo.log 2>&1 &
    server=$!
    answer=
    for i in $(seq 120); do
      answer=$(build/bin/comanda-client --config demo-data/comanda.ini EchoString ola 2>&1) && break
      kill -0 $server 2>/dev/null || break
      sleep 1
    done
    kill $server 2>/dev/null
    wait $server
    if [ "$answer" != ola ]; then
      echo "the demo server did not answer EchoString: $answer"
      cat /tmp/demo.log
      exit 1
    fi
    echo "the demo server answered the client on port $port"'
  rm "$work/current"
  exit 0
fi

# ---- on this machine: what the root is made of, the namespaces, the summary

root_prerequisites
command -v git >/dev/null 2>&1 || { say "needs git to clone the checkout"; exit 2; }
find_mirrors

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  say "the checkout has uncommitted changes: checking the committed HEAD ${commit:0:10} without them"
fi

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/var/tmp}/comanda-fresh.XXXXXX")
inner=
finish() {
  local status=$? versions tests
  set +e
  end_namespaces
  versions=$(cat "$work/versions" 2>/dev/null || echo "no Node.js")
  tests=$(grep -o '[0-9]* tests failed out of [0-9]*' "$work/root/root/clients.log" 2>/dev/null || true)
  summarize "$status" "on Debian 12 from $mirror, commit ${commit:0:10}, $versions" "${tests:+clients: $tests}" || exit 1
}
trap finish EXIT
exit_on_signals

run_in_namespaces "$0" "$work" "$mirror" "$security" "$repo" "$commit"
wait "$inner"
