#!/usr/bin/env bash
# Installs what the program needs, builds it, and starts kq7300-setup on the
# built-in simulated instrument. Without a display it says so and shows the
# command-line tool reading the simulated instrument instead.
#
# The program keeps its configuration file, serial log and setting record in
# its working folder: here build/run (KQ7300_WORKDIR overrides;
# KQ7300_BUILD_DIR names another build folder).
# Extra arguments go to kq7300-setup (for example --lang ja or --service).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh --run

jobs=$(nproc 2>/dev/null || echo 2)
build=${KQ7300_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_BUILD_TESTS=ON
targets=(kq7300-setup)
if [ -f cli/CMakeLists.txt ]; then
  targets+=(kq7300-cli)
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
build=$(cd "$build" && pwd)

workdir=${KQ7300_WORKDIR:-$build/run}
mkdir -p "$workdir"
cd "$workdir"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: \$DISPLAY and \$WAYLAND_DISPLAY are empty, so the window cannot open."
  cli="$build/cli/kq7300-cli"
  if [ -x "$cli" ]; then
    echo "Running the command-line tool on the simulated instrument instead:"
    echo "  kq7300-cli --simulate info"
    exec "$cli" --workdir "$workdir" --simulate info
  fi
  echo "The command-line tool kq7300-cli is not part of this build either." >&2
  exit 1
fi

echo "Starting kq7300-setup on the simulated instrument (password 7351)."
exec "$build/src/ui/kq7300-setup" --workdir "$workdir" --simulate "$@"
