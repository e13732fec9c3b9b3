#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/ (no tests),
# installed under /usr, stripped and packed by CPack. Prints the path of the
# .deb; install it with: cd build-package && sudo apt install ./kq7300-*.deb
# KQ7300_PACKAGE_DIR names another build folder; one that exists already is
# switched to Release and packed with its other settings as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --package

jobs=$(nproc 2>/dev/null || echo 2)
build=${KQ7300_PACKAGE_DIR:-build-package}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ -f "$build/CMakeCache.txt" ]; then
  # An existing build folder keeps its own settings (tests, launcher), so
  # scripts/test.sh can package the Release build its suite ran on without
  # compiling anything again.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}"
fi
cmake --build "$build" --parallel "$jobs"
rm -f "$build"/kq7300-*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/kq7300-*.deb
