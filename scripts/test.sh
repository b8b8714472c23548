#!/usr/bin/env bash
# Builds everything and runs every test: once normally, once under the address
# and undefined-behaviour sanitizers. The tests run inside a private D-Bus
# session with an unlocked keyring so the Secret Service tests are real.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

# The npm packages: the MCP SDK for the end-to-end test of `quorvane mcp`, and
# the page's toolchain (desktop/web). Installed once per lock file; without the
# registry the tests that need them report themselves skipped, and the
# desktop embeds its placeholder page, asked for explicitly.
placeholder_page=OFF
for pkg in "$root/cli/e2e" "$root/desktop/web"; do
  if [ -f "$pkg/package-lock.json" ] && ! cmp -s "$pkg/package-lock.json" "$pkg/node_modules/.qv-installed-lock"; then
    if (cd "$pkg" && npm ci --no-audit --no-fund >/dev/null); then
      cp "$pkg/package-lock.json" "$pkg/node_modules/.qv-installed-lock"
    else
      echo "warning: npm ci failed in ${pkg#"$root"/}; the tests that need it will be skipped" >&2
      if [ "$pkg" = "$root/desktop/web" ]; then placeholder_page=ON; fi
    fi
  fi
done

# CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default: all cores).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Most tests wait on child processes, so run more of them than there are cores.
test_jobs=$(( jobs < 4 ? 4 : jobs ))
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  "$root/scripts/with-keyring.sh" ctest --test-dir "$dir" --output-on-failure -j "$test_jobs"
}

# Tests need no debug info and little optimisation; both cost most of the
# build time. The benchmarks are built with scripts/bench.sh.
test_flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 -DQV_BENCH=OFF -DQV_PLACEHOLDER_PAGE=$placeholder_page)
run_suite "$root/build-test" "${test_flags[@]}"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" "${test_flags[@]}" -DQV_SANITIZE=ON
# The engine's concurrency stress test under the thread sanitizer, which also
# reports lock-order inversions.
cmake -S "$root" -B "$root/build-tsan" "${test_flags[@]}" -DQV_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$root/build-tsan/core/engine_tests" --gtest_filter='*Concurrent*'
# Every reader of outside input under libFuzzer for a few seconds: its seeds
# (large inputs included) run whole, then a short search. A longer run is
# scripts/fuzz.sh with the seconds per target.
"$root/scripts/fuzz.sh" 4
echo "all tests passed"
