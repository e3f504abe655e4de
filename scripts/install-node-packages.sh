#!/usr/bin/env bash
# Installs the npm packages that a folder's package.json and package-lock.json
# pin (exactly, with `npm ci`) into another folder, e.g. under build/, so that
# nothing is installed into the source tree. Does nothing when that folder
# already holds what the lock file pins.
#
# Usage: install-node-packages.sh SOURCE_FOLDER TARGET_FOLDER
set -euo pipefail
source_dir=$1
target_dir=$2

for tool in node npm; do
  command -v "$tool" >/dev/null || {
    echo "install-node-packages: $tool not found (scripts/install-deps.sh installs Debian's nodejs and npm)" >&2
    exit 1
  }
done

mkdir -p "$target_dir"
target_dir=$(cd "$target_dir" && pwd)
stamp="$target_dir/node_modules/.installed-from.json"
if [ -f "$stamp" ] && cmp -s "$source_dir/package-lock.json" "$stamp"; then
  exit 0
fi
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$target_dir/"
cd "$target_dir"
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
