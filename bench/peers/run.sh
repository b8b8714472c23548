#!/usr/bin/env bash
# Quorvane side by side with pm2 (from npm) and supervisord (Debian's
# "supervisor") on this machine, in one run; prints one table of medians and
# ratios. Installs what it needs, builds the optimised programs, then runs
# compare.py with every manager and child pinned to the cores in QV_BENCH_CPUS.
#   QV_BENCH_DIR   build folder (default: build-bench)
#   QV_BENCH_CPUS  cores for the managers and their children (default: 6-7)
# Extra arguments go to compare.py (--reps N, --ignoring-reps N, --skip ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QV_BENCH_DIR:-$root/build-bench}
cpus=${QV_BENCH_CPUS:-6-7}
pm2_version=7.0.4

"$root/scripts/setup.sh"
need=()
for p in supervisor hyperfine python3 util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi
# Installing the Debian package starts a system-wide supervisord; ours is a
# private instance and never talks to it.

peers="$dir/peers"
pm2="$peers/pm2/node_modules/.bin/pm2"
# The version from its package file: any pm2 command, even --version, starts
# a daemon in ~/.pm2.
installed=$(node -p "require('$peers/pm2/node_modules/pm2/package.json').version" 2>/dev/null || true)
if [ ! -x "$pm2" ] || [ "$installed" != "$pm2_version" ]; then
  mkdir -p "$peers/pm2"
  # A private home: pm2 must not touch the user's ~/.pm2 while installing.
  HOME="$peers" npm install --prefix "$peers/pm2" --no-audit --no-fund "pm2@$pm2_version" >/dev/null
fi

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null
cmake --build "$dir" -j "${QV_BENCH_JOBS:-$(nproc)}" --target quorvane quorvane-test-host qv-line-writer \
  qv-floor-empty qv-floor-print-line qv-floor-curl-init

tools=$(python3 -c 'import json,sys; a=sys.argv[1:]; print(json.dumps(dict(zip(a[0::2], a[1::2]))))' \
  quorvane "$dir/cli/quorvane" host "$dir/testhost/quorvane-test-host" writer "$dir/bench/qv-line-writer" \
  floor_empty "$dir/bench/qv-floor-empty" floor_print "$dir/bench/qv-floor-print-line" \
  floor_curl "$dir/bench/qv-floor-curl-init" pm2 "$pm2" npm "$(command -v npm)" \
  supervisord "$(command -v supervisord)" supervisorctl "$(command -v supervisorctl)")
exec python3 "$root/bench/peers/compare.py" --tools "$tools" --cpus "$cpus" "$@"
