#!/usr/bin/env bash
# Builds everything and runs every test: once normally, once under the address
# and undefined-behaviour sanitizers. The tests run inside a private D-Bus
# session with an unlocked keyring so the Secret Service tests are real.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  "$root/scripts/with-keyring.sh" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" -DQV_SANITIZE=ON -DQV_BENCH=OFF
echo "all tests passed"
