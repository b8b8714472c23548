#!/usr/bin/env bash
# Builds and starts the desktop application: installs what is missing, builds
# the page and the two programs (nothing else) in build-release, and starts
# quorvane-desktop with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

web="$root/desktop/web"
if [ -f "$web/package-lock.json" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.qv-installed-lock"; then
  (cd "$web" && npm ci --no-audit --no-fund >/dev/null)
  cp "$web/package-lock.json" "$web/node_modules/.qv-installed-lock"
fi

build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-desktop quorvane
exec "$build/desktop/quorvane-desktop" "$@"
