#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer and the address and
# undefined-behaviour sanitizers) and runs each for a while over its seed
# corpus. Every seed is first run whole, then the fuzzer mutates for the
# given time; what it finds new is kept in the build folder, so later runs
# start from there.
#
#   scripts/fuzz.sh [seconds per target, default 20] [target...]
#
# QV_FUZZ_PARALLEL targets run at once (default 3), QV_FUZZ_BUILD is the
# build folder (default build-fuzz), QV_BUILD_JOBS the compile jobs (default
# all cores), QV_FUZZ_MAX_LEN the longest mutated input (default 32 KiB: the
# large seeds are run whole, but mutating megabytes would slow the search a
# hundredfold). A crash, a leak, a sanitizer report or a slow input fails the
# run and leaves the input beside the target's log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=${QV_FUZZ_BUILD:-$root/build-fuzz}
parallel=${QV_FUZZ_PARALLEL:-3}
build_jobs=${QV_BUILD_JOBS:-$(nproc)}
max_len=${QV_FUZZ_MAX_LEN:-32768}

# clang 16 or later: clang 14 cannot compile libstdc++ 12's <expected>.
cxx=""
for v in 19 18 17 16; do
  if command -v "clang++-$v" >/dev/null 2>&1; then cxx="clang++-$v"; cc="clang-$v"; break; fi
done
if [ -z "$cxx" ]; then
  echo "fuzz: clang 16 or later is needed (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi
symbolizer=$(command -v "llvm-symbolizer-${cxx#clang++-}" || command -v llvm-symbolizer || true)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQV_BENCH=OFF -DQV_FUZZ=ON >/dev/null
cmake --build "$build" -j "$build_jobs" --target fuzz_all

targets=()
while read -r name program corpus; do
  if (($# == 0)) || [[ " $* " == *" $name "* ]]; then targets+=("$name|$program|$corpus"); fi
done <"$build/fuzz_targets.txt"
if ((${#targets[@]} == 0)); then
  echo "fuzz: no target named $*" >&2
  exit 1
fi

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1${symbolizer:+:external_symbolizer_path=$symbolizer}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}

# One target: every seed whole (the large ones are longer than the mutation
# limit), then the timed run. Its summary is the last line of its log.
run_one() {
  local name=${1%%|*} rest=${1#*|}
  local program=${rest%%|*} seeds=${rest#*|}
  local work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*
  local common=(-timeout=20 -rss_limit_mb=4096 -artifact_prefix="$work/")
  local started=$SECONDS
  {
    "$program" "${common[@]}" "$seeds"/* &&
      "$program" "${common[@]}" -max_len="$max_len" -max_total_time="$seconds" -print_final_stats=1 \
        "$work/corpus" "$seeds"
  } >"$work/log" 2>&1
  local rc=$?
  local runs cov ft corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  read -r cov ft corp < <(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$work/log" | tail -1 |
    awk '{print $2, $4, $6}') || true
  printf '%-16s %-6s %12s runs %7s cov %8s ft %6s units %5ss  %s\n' "$name" \
    "$([ $rc -eq 0 ] && echo ok || echo FAILED)" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" \
    "$((SECONDS - started))" "$work/log"
  return $rc
}
export -f run_one
export build seconds max_len

printf '%s\n' "${targets[@]}" |
  xargs -d '\n' -P "$parallel" -I{} bash -c 'run_one "$1"' _ {} >"$build/fuzz-summary.txt" || true
sort "$build/fuzz-summary.txt"
if grep -q ' FAILED ' "$build/fuzz-summary.txt"; then
  for log in $(awk '$2 == "FAILED" {print $NF}' "$build/fuzz-summary.txt"); do
    echo "---- $log" >&2
    grep -m1 -B2 -A40 -E 'ERROR|runtime error|Test unit written|DEADLY|timeout' "$log" >&2 || tail -40 "$log" >&2
  done
  echo "fuzz: a target failed; its input is in its folder under $build/fuzz-work" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s each without a fault"
