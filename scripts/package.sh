#!/bin/bash
# Builds the Linux release package: the application folder Quorvane/ made by
# `cmake --install`, packed as Quorvane-<version>-linux-<arch>.tar.gz, and
# prints the Base64 SHA-512 that the release record's "sha512" carries.
#
# Only a Release build that embeds the page is packed: a release without the
# interface has no update dialog, so its users could never update from the
# window. The page's npm packages are installed here as scripts/run.sh does.
#
# Usage: scripts/package.sh [build-dir] [output-dir]
#   build-dir   default build-release (configured as Release when new)
#   output-dir  default dist
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default: all cores).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-release}"
OUT="${2:-$ROOT/dist}"
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

refuse() {
  echo "package.sh: $*" >&2
  exit 1
}
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}
is_on() {
  case "${1^^}" in
    ON|TRUE|YES|Y|1) return 0 ;;
    *) return 1 ;;
  esac
}
# Settings that make a build unfit for release, read before anything is built.
check_build() {
  local type
  type="$(cache_value CMAKE_BUILD_TYPE)"
  [ "$type" = Release ] || refuse "$BUILD is a '${type}' build; a release package is made from a Release build"
  for option in QV_SANITIZE QV_TSAN QV_FUZZ; do
    if is_on "$(cache_value "$option")"; then
      refuse "$BUILD is built with $option; a release package is made from a build without sanitizers"
    fi
  done
  # A development build loads the page from a server on the machine.
  if is_on "$(cache_value QV_DEV_PAGE)"; then
    refuse "$BUILD is a development build (QV_DEV_PAGE=ON); package a release build"
  fi
  if is_on "$(cache_value QV_PLACEHOLDER_PAGE)"; then
    refuse "$BUILD embeds the placeholder page (QV_PLACEHOLDER_PAGE=ON); a release package needs the interface"
  fi
}

if [ -f "$BUILD/CMakeCache.txt" ]; then
  check_build
fi

WEB="$ROOT/desktop/web"
echo "==> Installing the page's npm packages (desktop/web)"
if ! cmp -s "$WEB/package-lock.json" "$WEB/node_modules/.qv-installed-lock"; then
  (cd "$WEB" && npm ci --no-audit --no-fund) || refuse "npm ci failed in desktop/web; a release package needs the page"
  cp "$WEB/package-lock.json" "$WEB/node_modules/.qv-installed-lock"
fi

echo "==> Configuring $BUILD"
if [ -f "$BUILD/CMakeCache.txt" ]; then
  # Again, so a build configured before the page's packages were installed
  # now builds the page.
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
else
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF >/dev/null
fi
check_build
[ "$(cache_value QV_EMBEDDED_PAGE)" = web ] || refuse "$BUILD embeds the placeholder page; a release package needs the interface"
# A ready page given with -DQV_WEB_DIST is embedded as it is: it must be a
# build of the page (any folder at all would pass for one in the cache).
WEB_DIST="$(cache_value QV_WEB_DIST)"
if [ -n "$WEB_DIST" ]; then
  if [ ! -f "$WEB_DIST/index.html" ] || ! compgen -G "$WEB_DIST/assets/index-*.js" >/dev/null ||
    ! compgen -G "$WEB_DIST/assets/index-*.css" >/dev/null; then
    refuse "QV_WEB_DIST=$WEB_DIST holds no build of the page (index.html, assets/index-*.js and .css); a release package needs the interface"
  fi
fi

echo "==> Building quorvane-desktop and quorvane ($JOBS jobs)"
cmake --build "$BUILD" --target quorvane-desktop quorvane -j "$JOBS"
# The built program itself, whatever the cache says: the page's entry file
# among its assets, and not the placeholder's.
PROGRAM="$BUILD/desktop/quorvane-desktop"
if grep -qaF "/assets/index-placeholder.js" "$PROGRAM" || ! grep -qaF "/index.html" "$PROGRAM"; then
  refuse "$PROGRAM embeds the placeholder page, not the page's build; a release package needs the interface"
fi
VERSION="$(cache_value CMAKE_PROJECT_VERSION)"

echo "==> Packing"
STAGE="$(mktemp -d)"
trap 'rm -rf -- "$STAGE"' EXIT
# The install rules put the application into Quorvane/ under the prefix.
cmake --install "$BUILD" --prefix "$STAGE" --strip >/dev/null
# The updater only replaces a folder that carries the marker and the program,
# and nothing else.
for f in quorvane-bundle.json bin/quorvane-desktop resources/quorvane; do
  [ -e "$STAGE/Quorvane/$f" ] || refuse "the installed folder lacks $f"
done
[ "$(ls -A "$STAGE")" = Quorvane ] || refuse "the install rules put more than Quorvane/ into the prefix: $(ls -A "$STAGE" | tr '\n' ' ')"
# Folders writable by their owner: the install script must be able to remove
# the former version once the new one is in place.
chmod -R u+w,go-w -- "$STAGE/Quorvane"

mkdir -p -- "$OUT"
NAME="Quorvane-$VERSION-linux-$(uname -m).tar.gz"
tar -C "$STAGE" --owner=0 --group=0 --numeric-owner -czf "$OUT/$NAME" Quorvane
echo "$OUT/$NAME"
echo "sha512: $(openssl dgst -sha512 -binary "$OUT/$NAME" | base64 -w0)"
