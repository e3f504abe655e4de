#!/usr/bin/env bash
# Checks the Debian package as a restaurant's computer meets it:
#
#   build        scripts/build-package.sh: the package (lintian: no error,
#                no warning), and the same again as a higher version, the
#                upgrade
#   then on a fresh Debian 12 root (scripts/lib/debian-root.sh, as
#   scripts/check-fresh-machine.sh makes it), as root in a chroot, the steps
#   of scripts/lib/package-steps.sh:
#   install      apt install ./comanda-server_*.deb: the account _comanda,
#                the folders and files with their owners and modes, the
#                service enabled, the installation's facts printed;
#                systemd-analyze verify and security --offline=yes on the
#                installed unit: an exposure of 2.5 at most
#   run          the server started as the unit's ExecStart (as _comanda,
#                with the unit's groups and environment; systemd does not run
#                in the chroot) on a free port set in the settings: it
#                creates its key file and database in its state folder,
#                answers a tablet, leaves the settings as they were and stops
#                cleanly on SIGTERM
#   upgrade      apt install of the higher version over it: the changed
#                setting, the key and the database are kept; the server
#                answers again with the same key
#   remove       apt remove: the programs go, settings and state stay
#   purge        apt purge: settings and state go
#
# Needs root (debootstrap, chroot, mounts). Ends with one summary line and
# its times; exits with 1 when a step failed.
#
# Usage: check-package.sh
set -euo pipefail
name=check-package

# shellcheck source=lib/debian-root.sh
source "$(dirname "$0")/lib/debian-root.sh"

# ---- inside the namespaces: the root and the steps in the chroot

# Usage: check-package.sh --in-namespace WORK MIRROR SECURITY_MIRROR
if [ "${1:-}" = "--in-namespace" ]; then
  work=$2 mirror=$3 security=$4
  exit_on_signals

  begin debootstrap
  make_root "$work/root" "$mirror" "$security" "$work/debootstrap.log" || exit 1
  mkdir -p "$target/root/comanda" "$target/srv/packages"
  cp "$work"/dist/*.deb "$target/srv/packages/"
  cp "$(dirname "$0")/lib/package-steps.sh" "$target/root/comanda/"
  passed
  mount_root

  for step in install run upgrade remove purge; do
    begin "$step"
    in_root "bash package-steps.sh $step" || exit 1
    passed
  done
  rm "$work/current"
  exit 0
fi

# ---- on this machine: the packages, the unit, the namespaces, the summary

root_prerequisites
find_mirrors
started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/var/tmp}/comanda-package.XXXXXX")
inner=
finish() {
  local status=$?
  set +e
  end_namespaces
  summarize "$status" "on Debian 12 from $mirror" || exit 1
}
trap finish EXIT
exit_on_signals
root=$(cd "$(dirname "$0")/.." && pwd)

begin build
"$root/scripts/build-package.sh" --output "$work/dist" > "$work/built"
version=$(dpkg-deb -f "$(tail -n 1 "$work/built")" Version)
# The upgrade: the same sources as a higher version (lintian saw them).
"$root/scripts/build-package.sh" --output "$work/dist" --version "$version+check1" --no-lintian > "$work/built"
passed

run_in_namespaces "$0" "$work" "$mirror" "$security"
wait "$inner"
