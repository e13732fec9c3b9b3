#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages), configures, builds and runs
# the whole test suite. Exits non-zero on any failure.
#
# Then the same suite again under AddressSanitizer and UndefinedBehavior-
# Sanitizer (build-asan/; any report fails the run), and each libFuzzer
# target briefly (build-fuzz/, fuzz/run.sh). Between them it builds the
# Debian package (scripts/package.sh, build-package/) and checks it by
# unpacking it and running the tool from there. KQ_SKIP_SANITIZE=1,
# KQ_SKIP_FUZZ=1 or KQ_SKIP_PACKAGE=1 leave those parts out for a quick local
# run; KQ_FUZZ_SECONDS sets the time per fuzz target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)
stamp() { echo "== [$(( $(date +%s) - start )) s] $*"; }

stamp "build and test (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_BUILD_TESTS=ON
cmake --build build --parallel "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$jobs"

if [ "${KQ_SKIP_PACKAGE:-0}" != 1 ]; then
  stamp "Debian package (build-package/) and its check"
  # Built once here rather than inside a CTest test, so the suite (and its
  # sanitizer run) does not pay for a second Release build.
  bash scripts/package.sh
  bash tests/install/check_deb.sh build-package/kq7300-*.deb
fi

if [ "${KQ_SKIP_SANITIZE:-0}" != 1 ]; then
  stamp "sanitizer build and test (build-asan/)"
  # -O1 and line tables only: quicker to build, still readable reports.
  # Debug keeps assertions on.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKQ_BUILD_TESTS=ON -DKQ_SANITIZE=ON
  cmake --build build-asan --parallel "$jobs"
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
  stamp "fuzz targets, ${KQ_FUZZ_SECONDS:-30} s each (build-fuzz/)"
  # A fixed seed and a cap on the executions keep CI's run repeatable; long
  # exploratory runs use fuzz/run.sh directly.
  KQ_FUZZ_SEED="${KQ_FUZZ_SEED:-1}" KQ_FUZZ_RUNS="${KQ_FUZZ_RUNS:-200000}" \
    KQ_FUZZ_BUILD="$root/build-fuzz" bash fuzz/run.sh "${KQ_FUZZ_SECONDS:-30}"
fi

stamp "all green"
