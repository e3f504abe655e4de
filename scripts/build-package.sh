#!/usr/bin/env bash
# Builds the Debian package comanda-server_<version>_<arch>.deb with Debian's
# own tools (debhelper, dpkg-buildpackage -b) from this checkout's files as
# they are (committed or not), and leaves it in the output folder, dist/ by
# default. Installs first what the build needs (debian/control's
# Build-Depends, and lintian), as root or through sudo, as
# scripts/install-deps.sh does, and ends with lintian's verdict on the
# package: any error or warning fails the build.
#
# The build happens in build-package/ beside this checkout's files (a copy of
# them, and CMake's build folder), kept for the next run, which then
# rebuilds only what changed; --clean starts it afresh.
#
# Usage: build-package.sh [--output DIR] [--version VERSION] [--clean] [--no-lintian]
#   --output DIR       where the .deb is left (default: dist/ in this checkout)
#   --version VERSION  the package's version instead of debian/changelog's
#                      (a changelog entry is added to the copy, not to the
#                      checkout): an upgrade to test, a local rebuild
#   --clean            remove build-package/ first
#   --no-lintian       leave lintian out (a rebuild of checked sources under
#                      another version)
# Prints the path of the package on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="$root/dist"
version=
clean=0
lintian=1
while [ $# -gt 0 ]; do
  case "$1" in
    --output) output=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --clean) clean=1; shift ;;
    --no-lintian) lintian=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-package: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
say() { echo "build-package: $*" >&2; }

# What building and checking the package needs: Debian's packaging tools and
# the Build-Depends of debian/control.
needed=(dpkg-dev debhelper lintian rsync)
needed+=($(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$root/debian/control" | sed '1s/^Build-Depends://; /^[A-Z]/d' \
  | tr ',' '\n' | sed 's/(.*)//; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$' | sed 's/-compat$//' \
  | grep -v '^dh-sequence-'))   # debhelper's sequences come with debhelper
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { say "root is needed to install ${missing[*]}"; exit 1; }
    SUDO=sudo
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$root/build-package"
[ "$clean" -eq 0 ] || rm -rf "$work"
source="$work/comanda-server"
mkdir -p "$source"
# The checkout's files (tracked, and new ones not ignored), times kept, so
# that an unchanged file is not built again.
(cd "$root" && git ls-files -z --cached --others --exclude-standard) \
  | rsync -a --from0 --files-from=- "$root/" "$source/"
# What the last run's packaging left, but not CMake's build folder: every
# step of debhelper runs again, and the build redoes only what changed.
rm -rf "$source/debian/comanda-server" "$source/debian/.debhelper" "$source/debian/debhelper-build-stamp" \
  "$source/debian/files" "$source"/debian/*.substvars "$source"/debian/*.debhelper.log "$source"/debian/*.debhelper
if [ -n "$version" ]; then
  package=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Source)
  {
    echo "$package ($version) unstable; urgency=medium"
    echo
    echo "  * Local build of version $version."
    echo
    echo " -- $(dpkg-parsechangelog -l "$source/debian/changelog" -S Maintainer)  $(date -R)"
    echo
    cat "$root/debian/changelog"
  } > "$source/debian/changelog.new"
  mv "$source/debian/changelog.new" "$source/debian/changelog"
fi

say "building in $source"
# -nc: the build folder of the last run is kept (dh_auto_configure reuses it).
(cd "$source" && nice dpkg-buildpackage -b -nc -us -uc -j"$(nproc)" > "$work/build.log" 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  say "dpkg-buildpackage failed; the whole log is $work/build.log"
  exit 1
}
deb="comanda-server_$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
if [ "$lintian" -eq 1 ]; then
  say "lintian $deb"
  lintian --fail-on error,warning "$work/$deb" >&2 || {
    say "lintian found errors or warnings in $deb"
    exit 1
  }
fi
mkdir -p "$output"
cp "$work/$deb" "$output/"
echo "$output/$deb"
