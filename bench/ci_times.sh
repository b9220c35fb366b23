#!/bin/sh
# Times `make test` the way CI runs it: a fresh clone, no ccache, pinned to
# the first CORES cores, split into configure, build, C++ tests and Python
# tests, each with the load average before and after it (the machine may be
# shared: compare figures taken at similar load).
#
#   bench/ci_times.sh [CORES] [REVISION]     e.g. bench/ci_times.sh 2
#
# CORES defaults to all of them, REVISION to HEAD. The clone and the logs of
# every step stay in the directory printed at the end.
set -eu
cores=${1:-$(nproc)}
rev=${2:-HEAD}
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaryn-ci.XXXXXX")
git clone -q "$src" "$dir/src"
cd "$dir/src"
git checkout -q "$rev"
cpus=0
i=1
while [ "$i" -lt "$cores" ]; do cpus="$cpus,$i"; i=$((i + 1)); done
export CCACHE_DISABLE=1

total=0
step() {
  name=$1
  shift
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s.%N)
  if ! taskset -c "$cpus" "$@" >"$dir/$name.log" 2>&1; then
    echo "$name failed: see $dir/$name.log"
    exit 1
  fi
  end=$(date +%s.%N)
  secs=$(awk "BEGIN { printf \"%.1f\", $end - $start }")
  total=$(awk "BEGIN { printf \"%.1f\", $total + $secs }")
  printf '%-10s %8s s   load %s -> %s\n' "$name" "$secs" "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "tessaryn $(git rev-parse --short HEAD), $cores cores (taskset -c $cpus), $(nproc --all) on the machine"
step configure make configure
step build make build
step ctest make test-cpp
step pytest make test-python
printf '%-10s %8s s\n' total "$total"
echo "clone and logs: $dir"
