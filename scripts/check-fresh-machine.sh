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
# Nothing is kept between runs: the root, its packages, the build and npm's
# cache go with the temporary folder. This machine's certificate authorities
# (/etc/ssl/certs, /usr/local/share/ca-certificates, NODE_EXTRA_CA_CERTS),
# npm's cafile, registry and proxies and the proxy variables are handed to
# the root, so that npm reaches its registry as it does here.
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
suite=bookworm
targets=(comanda-server comanda-client test_protocol_clients)
# The tests of tests/clients/CMakeLists.txt.
client_tests='^(npm_install_protocol_checks|npm_install_example_tablet)$|^(ProtocolClients|ChildPrograms)\.'

say() { echo "$name: $*" >&2; }

# ---- inside the namespaces: the root, its mounts, the steps in the chroot

# Usage: check-fresh-machine.sh --in-namespace WORK MIRROR SECURITY_MIRROR REPOSITORY COMMIT
if [ "${1:-}" = "--in-namespace" ]; then
  work=$2 mirror=$3 security=$4 repo=$5 commit=$6
  target="$work/root"
  mounted=()
  unmount() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}"
    done
  }
  trap unmount EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # A step's name while it runs, and its time once it passed.
  begin() { echo "$1" > "$work/current"; step_started=$SECONDS; say "== $1"; }
  passed() { echo "$(cat "$work/current") $((SECONDS - step_started)) s" >> "$work/steps"; }

  begin debootstrap
  if ! debootstrap --variant=minbase "$suite" "$target" "$mirror" > "$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    exit 1
  fi
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [ -z "$security" ] || echo "deb $security $suite-security main"
  } > "$target/etc/apt/sources.list"
  cp /etc/resolv.conf "$target/etc/resolv.conf"
  # No package's service starts in the root (the tests start their own).
  printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
  chmod 755 "$target/usr/sbin/policy-rc.d"

  # The certificate authorities: the bundle and the certificates as files
  # (the links point into a package the root does not have yet), and the
  # local ones, which the root's ca-certificates adds to its own bundle.
  copy_in() { # copy_in FILE: to the same place in the root, unless it is there
    [ -f "$1" ] && [ ! -e "$target$1" ] || return 0
    mkdir -p "$target$(dirname "$1")"
    cp -L "$1" "$target$1"
  }
  mkdir -p "$target/etc/ssl" "$target/usr/local/share/ca-certificates"
  [ ! -d /etc/ssl/certs ] || cp -rL /etc/ssl/certs "$target/etc/ssl/"
  [ ! -d /usr/local/share/ca-certificates ] \
    || cp -rL /usr/local/share/ca-certificates/. "$target/usr/local/share/ca-certificates/"
  # What the steps' environment keeps of this one, and those of npm's settings
  # that reach the registry (no other).
  environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  for variable in NODE_EXTRA_CA_CERTS http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY \
      npm_config_cafile npm_config_registry npm_config_proxy npm_config_https_proxy npm_config_noproxy \
      npm_config_strict_ssl; do
    if [ -n "${!variable:-}" ]; then environment+=("$variable=${!variable}"); fi
  done
  [ -z "${NODE_EXTRA_CA_CERTS:-}" ] || copy_in "$NODE_EXTRA_CA_CERTS"
  if command -v npm >/dev/null 2>&1; then
    for key in cafile registry proxy https-proxy noproxy strict-ssl; do
      value=$(cd / && npm config get "$key" 2>/dev/null) || continue
      case "$value" in '' | null | undefined) continue ;; esac
      echo "$key=$value" >> "$target/root/.npmrc"
      [ "$key" != cafile ] || copy_in "$value"
    done
  fi

  git clone -q --no-checkout --no-hardlinks "$repo" "$target/root/comanda"
  git -C "$target/root/comanda" checkout -q --detach "$commit"
  passed

  mount_at() { # mount_at DIR MOUNT_ARGUMENT...
    local dir="$target$1"
    shift
    mkdir -p "$dir"
    mount "$@" "$dir"
    mounted+=("$dir")
  }
  mount_at /proc -t proc proc
  mount_at /sys -t sysfs sysfs
  mount_at /dev --bind /dev
  mount_at /dev/pts --bind /dev/pts
  mount_at /dev/shm -t tmpfs tmpfs
  mount_at /tmp -t tmpfs tmpfs

  in_root() {
    chroot "$target" /usr/bin/env -i "${environment[@]}" /bin/bash -o pipefail -c "cd /root/comanda && $1"
  }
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

if [ "$(id -u)" -ne 0 ]; then
  say "needs root (debootstrap, chroot, mounts)"
  exit 2
fi
command -v git >/dev/null 2>&1 || { say "needs git to clone the checkout"; exit 2; }
if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null 2>&1 \
    || { apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap >/dev/null; }
fi

# This machine's Debian sources, "URI SUITE" for each, from both formats.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { types = ""; uris = ""; suites = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/ || !index($i, ":")) continue
          key = tolower(substr($i, 1, index($i, ":") - 1)); value = substr($i, index($i, ":") + 1)
          if (key == "types") types = value; else if (key == "uris") uris = value
          else if (key == "suites") suites = value; else if (key == "enabled") enabled = value
        }
        if (types !~ /(^|[ \t])deb([ \t]|$)/ || enabled ~ /no/) next
        nu = split(uris, u, " "); ns = split(suites, s, " ")
        for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b] }' "$f"
  done
}
sources=$(apt_sources)
# The mirror of the release itself (Debian 12's if this machine has it), and
# the security one.
mirror=$(awk -v s="$suite" '$2 == s { print $1; exit }' <<< "$sources")
[ -n "$mirror" ] || mirror=$(awk '$2 !~ /[-\/]/ { print $1; exit }' <<< "$sources")
security=$(awk '$2 ~ /-security$/ { print $1; exit }' <<< "$sources")
if [ -z "$mirror" ]; then
  say "found no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d"
  exit 2
fi
mirror=${mirror%/}
security=${security%/}

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  say "the checkout has uncommitted changes: checking the committed HEAD ${commit:0:10} without them"
fi

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/var/tmp}/comanda-fresh.XXXXXX")
inner=
finish() {
  local status=$? took versions steps tests step
  set +e
  # The namespaces end with their first process: unshare passes it SIGKILL
  # when it dies itself.
  if [ -n "$inner" ] && kill -0 "$inner" 2>/dev/null; then
    kill -KILL "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
  took=$((SECONDS - started))
  versions=$(cat "$work/versions" 2>/dev/null || echo "no Node.js")
  steps=$(paste -sd, "$work/steps" 2>/dev/null | sed 's/,/, /g')
  tests=$(grep -o '[0-9]* tests failed out of [0-9]*' "$work/root/root/clients.log" 2>/dev/null || true)
  step=$(cat "$work/current" 2>/dev/null || echo "the start")
  # What the root's last processes still write while they die.
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; }
  local where="on Debian 12 from $mirror, commit ${commit:0:10}, $versions"
  if [ "$status" -eq 0 ]; then
    echo "$name: passed $where; $steps; clients: $tests; $took s in all"
  else
    [ "$status" -lt 128 ] || step="$step (interrupted)"
    echo "$name: FAILED at $step $where; passed: ${steps:-nothing}${tests:+; clients: $tests}; $took s in all"
    exit 1
  fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

unshare --mount --pid --fork --kill-child --propagation private -- \
  "$BASH" "$0" --in-namespace "$work" "$mirror" "$security" "$repo" "$commit" &
inner=$!
wait "$inner"
