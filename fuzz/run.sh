#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each one for a while.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 30). Each target starts from its committed seed
# corpus in fuzz/corpus/<name>/ and keeps what it finds in a working corpus
# inside the build folder, so the repository is never modified. A finding
# (crash, sanitizer report, broken invariant, time-out, memory blow-up) stops
# the run with a non-zero exit and leaves the input in the build folder's
# artifacts/ directory. Set KQ_FUZZ_BUILD to use another build folder (one
# already configured with the fuzz targets is used with its own settings, as
# scripts/test.sh does with its sanitizer build),
# KQ_FUZZ_SEED to fix libFuzzer's random seed and KQ_FUZZ_RUNS to cap the
# executions per target (CI uses both, so its run is repeatable).
# KQ_FUZZ_TIMEOUT sets how many seconds one input may take before it counts
# as a hang (default 10; raise it on a heavily loaded machine).
# KQ_FUZZ_JOBS sets how many targets run at once (default the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
shift || true
build=${KQ_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

if ! grep -qs '^KQ_BUILD_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKQ_BUILD_FUZZ=ON -DKQ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target fuzz_all

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe")")
  done
fi

mkdir -p "$build/fuzz-work/artifacts"
extra=()
[ -n "${KQ_FUZZ_SEED:-}" ] && extra+=("-seed=$KQ_FUZZ_SEED")
[ -n "${KQ_FUZZ_RUNS:-}" ] && extra+=("-runs=$KQ_FUZZ_RUNS")
# One target per core at a time (KQ_FUZZ_JOBS, default the cores): each
# still runs its full time with its own corpus, log and artifacts.
fuzz_jobs=${KQ_FUZZ_JOBS:-$jobs}
run_one() {
  local name=$1 short=${1#fuzz_}
  local work="$build/fuzz-work/$short" log="$build/fuzz-work/$short.log"
  mkdir -p "$work"
  local seeds=()
  [ -d "fuzz/corpus/$short" ] && seeds+=("fuzz/corpus/$short")
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout="${KQ_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 "${extra[@]}" \
      -artifact_prefix="$build/fuzz-work/artifacts/$short-" \
      "$work" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$build/fuzz-work/$short.rc"
}

running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $name: $seconds s"
  rm -f "$build/fuzz-work/${name#fuzz_}.rc"
  run_one "$name" &
  running=$((running + 1))
done
wait || true

summary=()
status=0
for name in "${targets[@]}"; do
  short=${name#fuzz_}
  log="$build/fuzz-work/$short.log"
  rc=$(cat "$build/fuzz-work/$short.rc" 2>/dev/null || echo "no result")
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" 2>/dev/null | grep -Eo '[0-9]+$' | tail -1)
  if [ "$rc" != 0 ]; then
    tail -60 "$log" 2>/dev/null || true
    summary+=("$name: FINDING after ${runs:-?} executions, exit $rc (log $log)")
    status=1
  else
    summary+=("$name: ${runs:-?} executions in $seconds s, no finding")
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
