#!/usr/bin/env bash
# The steps of scripts/check-package.sh, run as root in the chroot of a fresh
# Debian 12 root where /srv/packages holds the package and its upgrade (a
# higher version of the same sources). Each step is one call:
#   package-steps.sh install|run|upgrade|remove|purge
# Each step checks what a restaurant's installer would see and stops at the
# first difference, saying what it expected.
set -euo pipefail
# The exposure systemd-analyze security may give the unit at most.
max_exposure=2.5
settings=/etc/comanda-server/comanda.ini
state=/var/lib/comanda-server
unit=/lib/systemd/system/comanda-server.service
export DEBIAN_FRONTEND=noninteractive

fail() { echo "FAILED: $*" >&2; exit 1; }
# The package, and its upgrade (version +check1, scripts/check-package.sh).
first_package() { ls /srv/packages/comanda-server_*.deb | grep -v '+check1_'; }
upgrade_package() { ls /srv/packages/comanda-server_*+check1_*.deb; }

# expect_stat PATH OWNER:GROUP MODE
expect_stat() {
  local found
  found=$(stat -c '%U:%G %a' "$1") || fail "$1 is missing"
  [ "$found" = "$2 $3" ] || fail "$1 is $found, not $2 $3"
}

# The unit's ExecStart and Environment= lines, as the server's start takes them.
unit_value() { sed -n "s/^$1=//p" "$unit"; }

# A TCP port on loopback that nothing listens on (the root shares this
# machine's network).
free_port() {
  local port=21500
  while (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do port=$((port + 1)); done
  echo "$port"
}

# Starts the server as the unit's ExecStart, as _comanda with the unit's
# groups, environment and umask, the folders systemd would make, in the background;
# its log goes to /tmp/server.log. Sets `server`.
start_server() {
  local exec environment=() line
  exec=$(unit_value ExecStart)
  [ -n "$exec" ] || fail "the unit has no ExecStart"
  while read -r line; do [ -z "$line" ] || environment+=("$line"); done < <(unit_value Environment)
  install -d -o _comanda -g _comanda -m 0750 /run/comanda-server
  install -d -o _comanda -g _comanda -m 0750 "$state"
  # shellcheck disable=SC2086
  umask "$(unit_value UMask)"
  setpriv --reuid=_comanda --regid=_comanda --groups="$(unit_value SupplementaryGroups | tr ' ' ',')" \
    env -i PATH=/usr/bin:/bin HOME="$state" LANG=C.UTF-8 STATE_DIRECTORY="$state" \
    RUNTIME_DIRECTORY=/run/comanda-server "${environment[@]}" $exec > /tmp/server.log 2>&1 &
  server=$!
}

# Waits until the server answers a tablet: the command-line client, as root,
# with the service's settings (the port there, the key in the state folder).
wait_for_answer() {
  local answer= i
  for i in $(seq 120); do
    answer=$(comanda-client --config "$settings" EchoString ola 2>&1) && break
    kill -0 "$server" 2>/dev/null || break
    sleep 1
  done
  if [ "$answer" != ola ]; then
    cat /tmp/server.log >&2
    fail "the server did not answer EchoString: $answer"
  fi
  comanda-client --config "$settings" status > /tmp/status.txt || fail "status: $(cat /tmp/status.txt)"
  echo "the server answered a tablet on port $(sed -n 's/^port=//p' "$settings")"
}

stop_server() {
  kill -TERM "$server"
  local code=0
  wait "$server" || code=$?
  [ "$code" -eq 0 ] || { cat /tmp/server.log >&2; fail "the server ended with $code on SIGTERM"; }
}

step_install() {
  apt-get update -qq
  apt-get install -y -qq "$(first_package)" > /tmp/install.log 2>&1 || { cat /tmp/install.log; fail "apt install"; }
  grep -q "^Port: *211" /tmp/install.log && grep -q "^Access key: *$state/access-key" /tmp/install.log \
    && grep -q "^Next steps" /tmp/install.log || { cat /tmp/install.log; fail "the installation's facts were not printed"; }
  sed -n '/^Comanda Server is installed/,$p' /tmp/install.log

  getent passwd _comanda | grep -q "^_comanda:x:[0-9]*:[0-9]*:Comanda Server:$state:/usr/sbin/nologin$" \
    || fail "the account _comanda is $(getent passwd _comanda)"
  [ "$(id -u _comanda)" -lt 1000 ] || fail "_comanda is not a system account"
  expect_stat "$settings" root:_comanda 640
  expect_stat /etc/comanda-server root:root 755
  expect_stat "$state" _comanda:_comanda 750
  expect_stat /usr/bin/comanda-server root:root 755
  expect_stat /usr/bin/comanda-client root:root 755
  expect_stat "$unit" root:root 644
  expect_stat /usr/lib/sysusers.d/comanda-server.conf root:root 644
  for f in reports/FrConfMesa.fr3 db/schema.sql db/demo.sql db/create-database; do
    [ -f "/usr/share/comanda-server/$f" ] || fail "/usr/share/comanda-server/$f is missing"
  done
  [ -f /usr/share/doc/comanda-server/service.md.gz ] || [ -f /usr/share/doc/comanda-server/service.md ] \
    || fail "the docs are missing"
  [ -L /etc/systemd/system/multi-user.target.wants/comanda-server.service ] || fail "the service is not enabled"

  # The manual page the unit names is the package's (man-db, which verify
  # would ask, is not on every computer).
  [ -f /usr/share/man/man1/comanda-server.1.gz ] || fail "the manual page comanda-server(1) is missing"
  systemd-analyze verify --man=no "$unit" || fail "systemd-analyze verify"
  local exposure
  exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 \
    | sed -n 's/.*Overall exposure level for comanda-server.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] && awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e <= m) }' \
    || fail "the unit's exposure is ${exposure:-unknown}, more than $max_exposure"
  echo "systemd-analyze: the unit verifies; exposure $exposure (at most $max_exposure)"
}

step_run() {
  # A changed setting, kept by the upgrade: the port.
  sed -i "s/^port=.*/port=$(free_port)/" "$settings"
  sha256sum "$settings" > /root/settings.sum
  start_server
  wait_for_answer
  expect_stat "$state/access-key" _comanda:_comanda 600
  # The engine gives its database files mode 0660 whatever the umask; the
  # group _comanda holds no one else.
  expect_stat "$state/VELTRONA.FDB" _comanda:_comanda 660
  [ -d /run/comanda-server/firebird ] || fail "the embedded engine's lock folder is not /run/comanda-server/firebird"
  sha256sum -c --quiet /root/settings.sum || fail "the server wrote its settings file"
  ! grep -q "^access-key" "$settings" || fail "the key is in the settings file"
  stop_server
  sha256sum "$state/access-key" > /root/key.sum
}

step_upgrade() {
  local before after
  before=$(dpkg-query -W -f='${Version}' comanda-server)
  apt-get install -y -qq "$(upgrade_package)" > /tmp/upgrade.log 2>&1 || { cat /tmp/upgrade.log; fail "apt install of the upgrade"; }
  after=$(dpkg-query -W -f='${Version}' comanda-server)
  dpkg --compare-versions "$after" gt "$before" || fail "the version went from $before to $after"
  sha256sum -c --quiet /root/settings.sum || fail "the upgrade changed the settings"
  sha256sum -c --quiet /root/key.sum || fail "the upgrade changed the key"
  expect_stat "$settings" root:_comanda 640
  [ -f "$state/VELTRONA.FDB" ] || fail "the upgrade removed the database"
  start_server
  wait_for_answer
  stop_server
  sha256sum -c --quiet /root/key.sum || fail "the server changed the key after the upgrade"
  echo "upgraded from $before to $after; the setting, the key and the database kept"
}

step_remove() {
  apt-get remove -y -qq comanda-server > /tmp/remove.log 2>&1 || { cat /tmp/remove.log; fail "apt remove"; }
  [ ! -e /usr/bin/comanda-server ] || fail "the program stayed"
  [ ! -e "$unit" ] || fail "the unit stayed"
  [ -f "$settings" ] && [ -f "$state/access-key" ] || fail "removing took the settings or the state"
  echo "removed; settings and state kept"
}

step_purge() {
  apt-get purge -y -qq comanda-server > /tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt purge"; }
  [ ! -e /etc/comanda-server ] || fail "/etc/comanda-server stayed: $(ls -la /etc/comanda-server)"
  [ ! -e "$state" ] || fail "$state stayed"
  [ ! -e /etc/systemd/system/multi-user.target.wants/comanda-server.service ] || fail "the service stayed enabled"
  echo "purged; settings and state gone (the account _comanda stays)"
}

case "${1:-}" in
  install | run | upgrade | remove | purge) "step_$1" ;;
  *) echo "usage: package-steps.sh install|run|upgrade|remove|purge" >&2; exit 2 ;;
esac
