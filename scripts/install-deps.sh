#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run the project.
# Packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
  libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev lld
  fonts-noto-cjk poppler-utils
  # The history database: SQLite by default, PostgreSQL for teams; the
  # tests start a throwaway PostgreSQL cluster of their own.
  libqt6sql6-sqlite libqt6sql6-psql postgresql
)
if [ "${1:-}" = "--package" ]; then
  # CPack's Debian generator: dpkg-shlibdeps finds the libraries the
  # programs link, file tells it which files are programs.
  packages+=(dpkg-dev file)
fi
if [ "${1:-}" = "--docs" ]; then
  # Graphviz draws the picture of the libraries' dependencies
  # (scripts/architecture-graph.sh); rsvg-convert checks that it renders.
  packages+=(graphviz librsvg2-bin)
fi
if [ "${1:-}" = "--run" ]; then
  # Running the windows under a display needs the platform plugins.
  packages+=(qt6-qpa-plugins qt6-translations-l10n libqt6svg6 xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
