#!/bin/sh
# Builds the libFuzzer harnesses of the two persistence readers and fuzzes
# each for a bounded time; `make fuzz` runs it.
#
#   FUZZ_SECONDS  seconds per reader (default 120)
#   FUZZ_JOBS     parallel fuzzing processes per reader (default 1)
#   FUZZ_READERS  which readers (default "dag_bytes pool_file")
#   FUZZ_KEEP_CORPUS=1  leave tests/fuzz/corpus alone (default: replace each
#                 reader's corpus by the -merge=1 minimisation, by covered
#                 edges, of the old corpus and everything found in this run;
#                 tests/fuzz/out/work keeps the full working corpus)
#
# The harnesses are built with g++ (AddressSanitizer, UndefinedBehaviorSanitizer
# and basic-block/comparison coverage, see coverage.cpp) and linked with
# LLVM 14's libFuzzer runtime (Debian package libclang-rt-14-dev). Inputs are
# at most 4096 bytes; a single allocation above 64 MiB or a resident size
# above 1 GiB counts as a failure. A crashing input is copied into the
# reader's corpus, which the normal test run replays.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
FUZZ=$ROOT/tests/fuzz
OUT=$FUZZ/out
BIN=$OUT/bin
SECONDS_EACH=${FUZZ_SECONDS:-120}
JOBS=${FUZZ_JOBS:-1}

RT_DIR=$(ls -d /usr/lib/llvm-14/lib/clang/*/lib/linux 2>/dev/null | head -n 1)
if [ -z "$RT_DIR" ] || [ ! -f "$RT_DIR/libclang_rt.fuzzer-x86_64.a" ]; then
  echo "fuzz: libFuzzer runtime not found; install the Debian package libclang-rt-14-dev" >&2
  exit 1
fi

CXX="g++"
if command -v ccache >/dev/null 2>&1; then CXX="ccache g++"; fi
DEPS="fmt gmp mpfr absl_flat_hash_map absl_hash"
CXXFLAGS="-std=c++23 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all \
  -I$ROOT/src $(pkg-config --cflags $DEPS)"
COVERAGE="-fsanitize-coverage=trace-pc,trace-cmp"
LIBS="$(pkg-config --libs $DEPS) -lpthread"

mkdir -p "$BIN"
echo "fuzz: building harnesses in $BIN"
SOURCES="kernel/pool kernel/build kernel/numbers kernel/dag_format kernel/pool_file budget/budget"
OBJS=""
pids=""
for s in $SOURCES; do
  o="$BIN/$(echo "$s" | tr / _).o"
  OBJS="$OBJS $o"
  $CXX $CXXFLAGS $COVERAGE -c "$ROOT/src/$s.cpp" -o "$o" & pids="$pids $!"
done
for h in fuzz_dag_bytes fuzz_pool_file seeds; do
  $CXX $CXXFLAGS $COVERAGE -c "$FUZZ/$h.cpp" -o "$BIN/$h.o" & pids="$pids $!"
done
$CXX -std=c++23 -O2 -c "$FUZZ/coverage.cpp" -o "$BIN/coverage.o" & pids="$pids $!"
for p in $pids; do wait "$p"; done
LINK="-fsanitize=address,undefined -Wl,--wrap=__sanitizer_cov_trace_pc $BIN/coverage.o"
for h in fuzz_dag_bytes fuzz_pool_file; do
  g++ $LINK "$BIN/$h.o" $OBJS "$RT_DIR/libclang_rt.fuzzer-x86_64.a" $LIBS -o "$BIN/$h"
done
g++ $LINK "$BIN/seeds.o" $OBJS "$RT_DIR/libclang_rt.fuzzer_no_main-x86_64.a" $LIBS -o "$BIN/seeds"

mkdir -p "$OUT/seeds/dag_bytes" "$OUT/seeds/pool_file"
"$BIN/seeds" "$OUT/seeds/dag_bytes" "$OUT/seeds/pool_file"

status=0
for reader in ${FUZZ_READERS:-dag_bytes pool_file}; do
  work=$OUT/work/$reader
  art=$OUT/artifacts/$reader
  corpus=$FUZZ/corpus/$reader
  mkdir -p "$work" "$art" "$corpus"
  FORK=""
  if [ "$JOBS" -gt 1 ]; then FORK="-fork=$JOBS"; fi
  echo "fuzz: $reader for ${SECONDS_EACH}s ($JOBS process(es)); log in $OUT/$reader.log"
  if "$BIN/fuzz_$reader" -max_total_time="$SECONDS_EACH" -max_len=4096 -malloc_limit_mb=64 \
      -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 -artifact_prefix="$art/" $FORK \
      "$work" "$corpus" "$OUT/seeds/$reader" >"$OUT/$reader.log" 2>&1; then
    # Totals: libFuzzer's final statistics, or in fork mode its last status line.
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|Done [0-9]+ runs" \
      "$OUT/$reader.log" || grep -E "^#[0-9]+: cov" "$OUT/$reader.log" | tail -n 1
  else
    status=1
    echo "fuzz: $reader FAILED; the end of the log:" >&2
    tail -n 40 "$OUT/$reader.log" >&2
    for a in "$art"/*; do
      [ -f "$a" ] || continue
      cp "$a" "$corpus/"
      echo "fuzz: kept $(basename "$a") in $corpus (replayed by fuzz_corpus_test)" >&2
    done
  fi
  if [ "${FUZZ_KEEP_CORPUS:-0}" != 1 ] && [ "$status" = 0 ]; then
    merged=$OUT/merged/$reader
    rm -rf "$merged"
    mkdir -p "$merged"
    # Edges only (no hit-count buckets): a few hundred files cover them.
    "$BIN/fuzz_$reader" -merge=1 -use_counters=0 -max_len=4096 -malloc_limit_mb=64 -rss_limit_mb=1024 \
      "$merged" "$corpus" "$work" >"$OUT/$reader.merge.log" 2>&1
    rm -f "$corpus"/*
    cp "$merged"/* "$corpus/"
    echo "fuzz: $reader corpus: $(ls "$corpus" | wc -l) files"
  fi
done
exit $status
