#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages), configures, builds and runs
# the whole test suite. Exits non-zero on any failure.
#
# Two builds serve every stage:
#   build/       Release (gcc): the suite, then the Debian package packed from
#                the same build (scripts/package.sh) and checked by unpacking
#                it and running the tool from there;
#   build-asan/  clang with AddressSanitizer and UndefinedBehaviorSanitizer,
#                assertions on: the suite again (any report fails the run),
#                then each libFuzzer target briefly (fuzz/run.sh).
# KQ_SKIP_SANITIZE=1, KQ_SKIP_FUZZ=1 or KQ_SKIP_PACKAGE=1 leave those parts
# out for a quick local run; KQ_FUZZ_SECONDS sets the time per fuzz target
# (default 30). The wall time of each stage is printed as it ends and again
# in a summary at the end (also when a stage fails).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)
stage_name=""
stage_start=$start
summary=()
stamp() { echo "== [$(( $(date +%s) - start )) s] $*"; }
# stage NAME: ends the running stage (recording its time) and starts NAME.
stage() {
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    summary+=("$(printf '%6d s  %s' $(( now - stage_start )) "$stage_name")")
  fi
  stage_name=$1
  stage_start=$now
  [ -n "$stage_name" ] && stamp "$stage_name"
  return 0
}
report() {
  local rc=$?
  [ -n "$stage_name" ] && stage ""
  echo "== stage times (wall)"
  printf '%s\n' "${summary[@]}"
  printf '%6d s  %s\n' $(( $(date +%s) - start )) "whole run"
  [ "$rc" -eq 0 ] || echo "== FAILED (exit $rc)"
}
trap report EXIT

stage "packages (scripts/install-deps.sh)"
bash scripts/install-deps.sh

stage "build (build/, Release)"
# Release, as the package is built: the package is packed from this build
# below, so the programs are compiled once for both.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build --parallel "$jobs"

stage "suite (build/)"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$jobs"

if [ "${KQ_SKIP_PACKAGE:-0}" != 1 ]; then
  stage "Debian package (from build/) and its check"
  KQ7300_PACKAGE_DIR=build bash scripts/package.sh
  bash tests/install/check_deb.sh build/kq7300-*.deb
fi

# One clang build for the sanitizer suite and the fuzz targets: the
# libraries carry both the sanitizers and the fuzzer's coverage hooks.
asan_needed=0
[ "${KQ_SKIP_SANITIZE:-0}" != 1 ] && asan_needed=1
[ "${KQ_SKIP_FUZZ:-0}" != 1 ] && asan_needed=1
if [ "$asan_needed" = 1 ]; then
  stage "sanitizer and fuzz build (build-asan/, clang)"
  # -O1 and line tables only: quicker to build, still readable reports.
  # Debug keeps assertions on. lld links the large instrumented programs
  # faster than the default linker.
  cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld" \
    -DKQ_BUILD_TESTS=ON -DKQ_SANITIZE=ON -DKQ_BUILD_FUZZ=ON
  cmake --build build-asan --parallel "$jobs"
fi

if [ "${KQ_SKIP_SANITIZE:-0}" != 1 ]; then
  stage "sanitized suite (build-asan/)"
  # Any report stops the test process with a failure. Qt is not
  # instrumented; scripts/sanitizer/ holds the suppressions for reports
  # that come from inside Qt's own libraries (each one explained there).
  ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitizer/ubsan.supp" \
  QT_QPA_PLATFORM=offscreen \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
fi

if [ "${KQ_SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz targets, ${KQ_FUZZ_SECONDS:-30} s each (build-asan/)"
  # A fixed seed and a cap on the executions keep CI's run repeatable; long
  # exploratory runs use fuzz/run.sh directly.
  KQ_FUZZ_SEED="${KQ_FUZZ_SEED:-1}" KQ_FUZZ_RUNS="${KQ_FUZZ_RUNS:-200000}" \
    KQ_FUZZ_BUILD="$root/build-asan" bash fuzz/run.sh "${KQ_FUZZ_SECONDS:-30}"
fi

stage ""
stamp "all green"
