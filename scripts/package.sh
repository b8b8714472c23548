#!/bin/bash
# Builds the Linux release package: the application folder Quorvane/ made by
# `cmake --install`, packed as Quorvane-<version>-linux-<arch>.tar.gz, and
# prints the Base64 SHA-512 that the release record's "sha512" carries.
#
# Usage: scripts/package.sh [build-dir] [output-dir]
#   build-dir   default build-release (configured as Release when new)
#   output-dir  default dist
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-release}"
OUT="${2:-$ROOT/dist}"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF
fi
# A development build loads the page from a server on the machine.
if grep -q '^QV_DEV_PAGE:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
  echo "package.sh: $BUILD is a development build (QV_DEV_PAGE=ON); package a release build" >&2
  exit 1
fi
cmake --build "$BUILD" --target quorvane-desktop quorvane -j"${JOBS:-$(nproc)}"
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"

STAGE="$(mktemp -d)"
trap 'rm -rf -- "$STAGE"' EXIT
cmake --install "$BUILD" --prefix "$STAGE/Quorvane" --strip
# The updater only replaces a folder that carries the marker and the program.
for f in quorvane-bundle.json bin/quorvane-desktop resources/quorvane; do
  if [ ! -e "$STAGE/Quorvane/$f" ]; then
    echo "package.sh: the installed folder lacks $f" >&2
    exit 1
  fi
done
# Folders writable by their owner: the install script must be able to remove
# the former version once the new one is in place.
chmod -R u+w,go-w -- "$STAGE/Quorvane"

mkdir -p -- "$OUT"
NAME="Quorvane-$VERSION-linux-$(uname -m).tar.gz"
tar -C "$STAGE" --owner=0 --group=0 --numeric-owner -czf "$OUT/$NAME" Quorvane
echo "$OUT/$NAME"
echo "sha512: $(openssl dgst -sha512 -binary "$OUT/$NAME" | base64 -w0)"
