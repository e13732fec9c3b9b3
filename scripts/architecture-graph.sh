#!/usr/bin/env bash
# Draws docs/architecture-deps.svg, the libraries and programs of the build
# and what each one links, from CMake's own graph of the targets
# (cmake --graphviz). Qt, GoogleTest and the system libraries are left out;
# the programs, tests, fuzz targets and benchmarks are coloured by kind.
# Only configures a scratch folder: nothing is compiled.
#   bash scripts/architecture-graph.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh --docs

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Read by cmake from the build folder.
cat >"$scratch/CMakeGraphVizOptions.cmake" <<'CMAKE'
set(GRAPHVIZ_GRAPH_NAME "kq7300")
# Imported targets (Qt6::*, GTest::*) and plain library names are not ours.
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
# The object library Qt makes for the compiled-in message tables.
set(GRAPHVIZ_IGNORE_TARGETS "_resources_[0-9]+$")
CMAKE

# Every optional part on (the fuzz targets need clang), so the picture shows
# all of them.
cmake -S . -B "$scratch" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DKQ_BUILD_TESTS=ON -DKQ_BUILD_BENCH=ON -DKQ_BUILD_FUZZ=ON \
  --graphviz="$scratch/targets.dot" >"$scratch/configure.log" \
  || { cat "$scratch/configure.log"; exit 1; }

# CMake's legend lists every kind of target it knows; ours are told in
# docs/architecture.md instead. Fill colours: programs blue, tests grey,
# fuzz targets and benchmarks yellow, libraries white.
awk '
  /^subgraph clusterLegend/ { skip = 1; next }
  skip && /^}/ { skip = 0; next }
  skip { next }
  /^digraph/ { print; print "rankdir = \"TB\";"; next }
  /\[ label = "/ && /shape = / {
    match($0, /label = "[^"]*"/)
    name = substr($0, RSTART + 9, RLENGTH - 10)
    fill = "white"
    if (name ~ /^kq7300-/) fill = "lightblue"
    else if (name ~ /^test_/) fill = "gray90"
    else if (name ~ /^fuzz_/ || name ~ /_bench$/) fill = "lightyellow"
    sub(/ \];$/, ", style = filled, fillcolor = \"" fill "\" ];")
  }
  { print }
' "$scratch/targets.dot" >"$scratch/kq7300.dot"

mkdir -p docs
dot -Tsvg "$scratch/kq7300.dot" -o docs/architecture-deps.svg
# The picture must render outside Graphviz too.
rsvg-convert -o "$scratch/check.png" docs/architecture-deps.svg
echo "docs/architecture-deps.svg"
