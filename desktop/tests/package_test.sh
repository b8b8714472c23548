#!/bin/bash
# scripts/package.sh packs only a Release build that embeds the page (a
# ready page given with QV_WEB_DIST included), and a Release configure
# without the page's toolchain fails unless the placeholder page is asked for. Usage: package_test.sh <source dir> <work dir> <generator>
set -uo pipefail
SRC="$1"
WORK="$2"
GENERATOR="$3"
rm -rf -- "$WORK"
mkdir -p -- "$WORK"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# package.sh on <build dir> must refuse with a message holding <text>, and
# make no package.
expect_refused() {
  local build="$1" text="$2" out
  out="$("$SRC/scripts/package.sh" "$build" "$WORK/dist" 2>&1)"
  local status=$?
  [ "$status" -ne 0 ] || fail "$build: packed (status 0): $out"
  case "$out" in *"$text"*) ;; *) fail "$build: no '$text' in: $out" ;; esac
  [ ! -e "$WORK/dist" ] || fail "$build: made $(ls "$WORK/dist")"
  [ ! -e "$build/desktop/quorvane-desktop" ] || fail "$build: built before refusing"
}

# Unfit settings in a build's cache are refused before anything else runs.
fake_build() {
  mkdir -p -- "$WORK/$1"
  printf '%s\n' "${@:2}" >"$WORK/$1/CMakeCache.txt"
  echo "$WORK/$1"
}
expect_refused "$(fake_build none CMAKE_BUILD_TYPE:STRING=None)" "a release package is made from a Release build"
expect_refused "$(fake_build debug CMAKE_BUILD_TYPE:STRING=Debug)" "a release package is made from a Release build"
expect_refused "$(fake_build asan CMAKE_BUILD_TYPE:STRING=Release QV_SANITIZE:BOOL=ON)" "QV_SANITIZE"
expect_refused "$(fake_build tsan CMAKE_BUILD_TYPE:STRING=Release QV_TSAN:BOOL=on)" "QV_TSAN"

# A real Release configure without npm: refused, naming the way out.
out="$(cmake -S "$SRC" -B "$WORK/no-page" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF \
  -DQV_NPM=/nonexistent/npm 2>&1)"
[ $? -ne 0 ] || fail "a Release configure without the page's toolchain succeeded"
case "$out" in *"-DQV_PLACEHOLDER_PAGE=ON"*) ;; *) fail "the configure failure does not name QV_PLACEHOLDER_PAGE: $out" ;; esac

# The placeholder asked for explicitly: configured, and package.sh refuses it.
if cmake -S "$SRC" -B "$WORK/placeholder" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF \
  -DQV_NPM=/nonexistent/npm -DQV_PLACEHOLDER_PAGE=ON >"$WORK/placeholder.log" 2>&1; then
  grep -q '^QV_EMBEDDED_PAGE:INTERNAL=placeholder$' "$WORK/placeholder/CMakeCache.txt" ||
    fail "the placeholder build does not record its page"
  expect_refused "$WORK/placeholder" "embeds the placeholder page"
else
  fail "a Release configure with QV_PLACEHOLDER_PAGE=ON failed: $(cat "$WORK/placeholder.log")"
fi

# A ready page that is none (an empty folder): refused before building.
mkdir -p -- "$WORK/empty-dist"
if cmake -S "$SRC" -B "$WORK/empty-dist-build" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF \
  -DQV_WEB_DIST="$WORK/empty-dist" >"$WORK/empty-dist.log" 2>&1; then
  expect_refused "$WORK/empty-dist-build" "holds no build of the page"
else
  fail "a Release configure with an empty QV_WEB_DIST failed: $(cat "$WORK/empty-dist.log")"
fi

rm -rf -- "$WORK"
[ "$failures" -eq 0 ] || exit 1
echo "package refusals: all as expected"
