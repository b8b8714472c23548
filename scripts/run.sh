#!/usr/bin/env bash
# Builds and starts the desktop application: installs what is missing, builds
# the page and the two programs (nothing else) in build-release, and starts
# quorvane-desktop with the arguments given. The first run takes several
# minutes (packages, then a full optimised build); later runs build only what
# changed. CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default:
# all cores). When another desktop (say the installed copy) already runs on
# the same data folder, the start only shows its window, and this says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
step() { echo "==> $*"; }

step "Checking the Debian packages (scripts/setup.sh)"
"$root/scripts/setup.sh"

web="$root/desktop/web"
if [ -f "$web/package-lock.json" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.qv-installed-lock"; then
  step "Installing the page's npm packages (desktop/web)"
  (cd "$web" && npm ci --no-audit --no-fund)
  cp "$web/package-lock.json" "$web/node_modules/.qv-installed-lock"
fi

build="$root/build-release"
step "Configuring $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF >/dev/null
step "Building the page, quorvane-desktop and quorvane ($jobs jobs; the first build takes several minutes)"
cmake --build "$build" -j "$jobs" --target quorvane-desktop quorvane
program="$build/desktop/quorvane-desktop"
# Beside another desktop on the same data folder the start only brings that
# window forward: say so, or the window looks like this build's.
other=$("$root/scripts/other-desktop.sh" "$program")
if [ -n "$other" ]; then
  step "Another Quorvane desktop ($other) is running: this build will not be started, its window is shown instead"
fi
step "Starting quorvane-desktop"
exec "$program" "$@"
