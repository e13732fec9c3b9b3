#!/usr/bin/env bash
# Long form of the fault-injection soak: builds test_soak and runs it for
# many cycles.
#
#   tests/soak/run.sh [CYCLES] [SEED]
#
# CYCLES defaults to 1000, SEED to the test's own. KQ_SOAK_BUILD selects the
# build folder (default build/). KQ_SOAK_TRACE=FILE keeps the simulator's
# trace and the link's serial log for diagnosis. The figures line starts with
# "soak"; the exit status is non-zero on a silent corruption, a hang or a
# failed recovery.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KQ_SOAK_BUILD:-build}
cycles=${1:-1000}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_BUILD_TESTS=ON
fi
cmake --build "$build" --parallel "$jobs" --target test_soak

export KQ_SOAK_CYCLES="$cycles"
if [ -n "${2:-}" ]; then
  export KQ_SOAK_SEED="$2"
fi
QT_QPA_PLATFORM=offscreen "$build/tests/test_soak"
