# A fresh Debian 12 root for the checks that must run on a new machine
# (scripts/check-fresh-machine.sh, scripts/check-package.sh). Sourced, not
# run; the caller sets `name` (its name in messages) and needs root.
#
# Both sides: say MESSAGE; begin STEP and passed (the steps' names and
# times in $work); exit_on_signals; summarize (the last line).
# On this machine (outside the namespaces):
#   root_prerequisites          installs Debian's debootstrap when missing
#   find_mirrors                sets `mirror` and `security` from this
#                               machine's apt sources (both formats)
#   run_in_namespaces SCRIPT ARG...
#                               runs `SCRIPT --in-namespace ARG...` in a
#                               mount and PID namespace of its own, in the
#                               background; sets `inner` to its PID
#   end_namespaces              ends them (at the caller's exit)
# Inside the namespaces:
#   make_root TARGET MIRROR SECURITY LOG
#                               a minimal Debian 12 root (debootstrap
#                               --variant=minbase), from the cached copy
#                               of an earlier run when there is one; its
#                               apt sources, name resolution, no service
#                               starts (policy-rc.d), this machine's
#                               certificate authorities and npm settings
#   mount_root                  /proc, /sys, /dev, /dev/pts, /dev/shm, /tmp
#                               (unmounted when the shell exits)
#   in_root COMMAND             bash -c COMMAND in the root, in /root/comanda,
#                               with `environment` (HOME, PATH, proxies, npm)
#
# The cached copy: /var/cache/comanda-server/<suite>-minbase.tar, made from
# a fresh debootstrap before anything was installed in it, for the same
# mirror (COMANDA_ROOT_CACHE names another folder; an empty one: no cache).

suite=bookworm
root_cache_dir=${COMANDA_ROOT_CACHE-/var/cache/comanda-server}

say() { echo "$name: $*" >&2; }

# The steps of a check: a step's name in $work/current while it runs, and
# its time in $work/steps once it passed, for the summary line.
begin() { echo "$1" > "$work/current"; step_started=$SECONDS; say "== $1"; }
passed() { echo "$(cat "$work/current") $((SECONDS - step_started)) s" >> "$work/steps"; }
# The summary line, once the namespaces ended; removes $work. "NAME: passed
# WHERE; STEPS; EXTRA; N s in all", or "NAME: FAILED at STEP WHERE; passed:
# STEPS; EXTRA; N s in all" and a status of 1.
# Usage: summarize STATUS WHERE [EXTRA]
summarize() {
  local status=$1 where=$2 extra=${3:-} took=$((SECONDS - started)) steps step
  steps=$(paste -sd, "$work/steps" 2>/dev/null | sed 's/,/, /g')
  step=$(cat "$work/current" 2>/dev/null || echo "the start")
  # What the root's last processes still write while they die.
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; }
  if [ "$status" -eq 0 ]; then
    echo "$name: passed $where; $steps${extra:+; $extra}; $took s in all"
    return 0
  fi
  [ "$status" -lt 128 ] || step="$step (interrupted)"
  echo "$name: FAILED at $step $where; passed: ${steps:-nothing}${extra:+; $extra}; $took s in all"
  return 1
}
# An interrupted check ends with the signal's exit code (its EXIT trap runs).
exit_on_signals() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

root_prerequisites() {
  if [ "$(id -u)" -ne 0 ]; then
    say "needs root (debootstrap, chroot, mounts)"
    exit 2
  fi
  if ! command -v debootstrap >/dev/null 2>&1; then
    say "installing debootstrap"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends debootstrap >/dev/null 2>&1 \
      || { apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap >/dev/null; }
  fi
}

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

# The mirror of the release itself (Debian 12's if this machine has it), and
# the security one.
find_mirrors() {
  local sources
  sources=$(apt_sources)
  mirror=$(awk -v s="$suite" '$2 == s { print $1; exit }' <<< "$sources")
  [ -n "$mirror" ] || mirror=$(awk '$2 !~ /[-\/]/ { print $1; exit }' <<< "$sources")
  security=$(awk '$2 ~ /-security$/ { print $1; exit }' <<< "$sources")
  if [ -z "$mirror" ]; then
    say "found no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d"
    exit 2
  fi
  mirror=${mirror%/}
  security=${security%/}
}

run_in_namespaces() {
  unshare --mount --pid --fork --kill-child --propagation private -- "$BASH" "$1" --in-namespace "${@:2}" &
  inner=$!
}

# The namespaces end with their first process: unshare passes it SIGKILL
# when it dies itself.
end_namespaces() {
  if [ -n "${inner:-}" ] && kill -0 "$inner" 2>/dev/null; then
    kill -KILL "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
}

# debootstrap, or the cached copy of an earlier one from the same mirror.
bootstrap_root() { # bootstrap_root TARGET MIRROR LOG
  local target=$1 from=$2 log=$3 cache="$root_cache_dir/$suite-minbase.tar"
  if [ -n "$root_cache_dir" ] && [ -f "$cache" ] && [ "$(cat "$cache.mirror" 2>/dev/null)" = "$from" ]; then
    mkdir -p "$target"
    if tar -C "$target" -xpf "$cache" 2> "$log"; then
      say "the root comes from the copy of an earlier debootstrap ($cache)"
      return 0
    fi
    rm -rf "$target"
  fi
  if ! debootstrap --variant=minbase "$suite" "$target" "$from" > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    return 1
  fi
  if [ -n "$root_cache_dir" ] && mkdir -p "$root_cache_dir" \
      && tar -C "$target" -cpf "$cache.new" . 2>/dev/null && echo "$from" > "$cache.mirror.new"; then
    mv "$cache.new" "$cache" && mv "$cache.mirror.new" "$cache.mirror"
  else
    rm -f "$cache.new" "$cache.mirror.new"
  fi
}

make_root() { # make_root TARGET MIRROR SECURITY LOG
  target=$1
  local from=$2 security_mirror=$3
  bootstrap_root "$target" "$from" "$4" || return 1
  {
    echo "deb $from $suite main"
    echo "deb $from $suite-updates main"
    [ -z "$security_mirror" ] || echo "deb $security_mirror $suite-security main"
  } > "$target/etc/apt/sources.list"
  cp /etc/resolv.conf "$target/etc/resolv.conf"
  # No package's service starts in the root (the checks start their own).
  printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
  chmod 755 "$target/usr/sbin/policy-rc.d"
  # This machine's apt proxy settings.
  if command -v apt-config >/dev/null 2>&1; then
    local proxies
    proxies=$(apt-config dump 2>/dev/null | grep -E '^Acquire::(https?::)?[Pp]roxy' || true)
    [ -z "$proxies" ] || echo "$proxies" > "$target/etc/apt/apt.conf.d/90proxy-of-the-host"
  fi

  # The certificate authorities: the bundle and the certificates as files
  # (the links point into a package the root does not have yet), and the
  # local ones, which the root's ca-certificates adds to its own bundle.
  mkdir -p "$target/etc/ssl" "$target/usr/local/share/ca-certificates"
  [ ! -d /etc/ssl/certs ] || cp -rL /etc/ssl/certs "$target/etc/ssl/"
  [ ! -d /usr/local/share/ca-certificates ] \
    || cp -rL /usr/local/share/ca-certificates/. "$target/usr/local/share/ca-certificates/"
  # What the steps' environment keeps of this one, and those of npm's settings
  # that reach the registry (no other).
  environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  local variable key value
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
}

copy_in() { # copy_in FILE: to the same place in the root, unless it is there
  [ -f "$1" ] && [ ! -e "$target$1" ] || return 0
  mkdir -p "$target$(dirname "$1")"
  cp -L "$1" "$target$1"
}

mounted=()
unmount_root() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}"
  done
  mounted=()
}

mount_at() { # mount_at DIR MOUNT_ARGUMENT...
  local dir="$target$1"
  shift
  mkdir -p "$dir"
  mount "$@" "$dir"
  mounted+=("$dir")
}

mount_root() {
  trap unmount_root EXIT
  mount_at /proc -t proc proc
  mount_at /sys -t sysfs sysfs
  mount_at /dev --bind /dev
  mount_at /dev/pts --bind /dev/pts
  mount_at /dev/shm -t tmpfs tmpfs
  mount_at /tmp -t tmpfs tmpfs
}

in_root() {
  chroot "$target" /usr/bin/env -i "${environment[@]}" /bin/bash -o pipefail -c "cd /root/comanda && $1"
}
