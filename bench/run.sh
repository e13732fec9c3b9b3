#!/usr/bin/env bash
# Builds and runs the link benchmarks (Release, build-bench/).
#
#   bench/run.sh [benchmark options]    e.g. --benchmark_filter=ReadAll
#
# Figures: wall and CPU time per operation, bytes each way, wire time at
# 921600 baud (10 bits per byte) and the ratios wall/wire and link CPU/wire;
# for the idle link its CPU share over 10 s. KQ_BENCH_BUILD selects another
# build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KQ_BENCH_BUILD:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs" --target kq_link_bench kq_chart_bench
QT_QPA_PLATFORM=offscreen "$build/bench/kq_link_bench" --benchmark_counters_tabular=true "$@"
QT_QPA_PLATFORM=offscreen "$build/bench/kq_chart_bench" --benchmark_counters_tabular=true "$@"
