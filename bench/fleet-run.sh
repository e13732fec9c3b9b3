#!/usr/bin/env bash
# The history database at fleet scale, on SQLite and on a throwaway
# PostgreSQL server (Release build in build-bench/).
#
#   bench/fleet-run.sh [INSTRUMENTS] [EVENTS] [IMPORT_ROWS]
#
# Defaults: 100,000 instruments, 2,000,000 events, 1,000,000 CSV rows for
# `kq7300-cli history import`. For each engine: import the CSV rows into an
# empty database and time it; then generate the fleet, let it settle, and
# time the fleet list's first screen, a filter keystroke and one
# instrument's history, and the bytes per event. Needs a few GB free in the
# temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
instruments=${1:-100000}
events=${2:-2000000}
rows=${3:-1000000}
build=${KQ_BENCH_BUILD:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs" --target kq_fleet_bench kq7300-cli
bench="$build/bench/kq_fleet_bench"
cli="$(find "$build" -name kq7300-cli -type f -perm -u+x | head -n1)"

work=$(mktemp -d)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
run_pg() {
  # The server never runs as root: as nobody when this script is root.
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
cleanup() {
  if [ -f "$work/pg/data/postmaster.pid" ]; then
    run_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server's owner must reach its folder.
chmod 755 "$work"
mkdir -p "$work/pg"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/pg"
run_pg "$pgbin/initdb" -D "$work/pg/data" -U kq --auth=trust >/dev/null
port=$((20000 + RANDOM % 20000))
run_pg "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-c listen_addresses='' -c unix_socket_directories=$work/pg -p $port -c fsync=on" start >/dev/null
socket=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$work/pg")
"$pgbin/createdb" -h "$work/pg" -p "$port" -U kq fleet
"$pgbin/createdb" -h "$work/pg" -p "$port" -U kq imported

echo "== making $rows setting-record rows for the import"
"$bench" import-csv "$work/rows.csv" "$rows"

for engine in sqlite postgresql; do
  if [ "$engine" = sqlite ]; then
    fleet="$work/fleet.sqlite"; imported="$work/imported.sqlite"
  else
    fleet="postgresql://kq@$socket:$port/fleet"; imported="postgresql://kq@$socket:$port/imported"
  fi
  # The import first, into an empty database, while nothing else runs: a
  # freshly generated fleet keeps the disk and the server busy for minutes
  # (write-back, autovacuum), which no import at a bench meets.
  echo "== $engine: history import of $rows rows"
  mkdir -p "$work/cli-$engine"
  start=$(date +%s.%N)
  "$cli" --workdir "$work/cli-$engine" --lang en --database "$imported" history import "$work/rows.csv"
  end=$(date +%s.%N)
  echo "history import: $(python3 -c "print(f'{$end - $start:.1f}')") s"
  echo "== $engine: generating $instruments instruments, $events events"
  "$bench" generate "$fleet" "$instruments" "$events"
  # Settled as a database in use is: written out, and on the server
  # vacuumed and analysed, before anything is timed.
  if [ "$engine" = postgresql ]; then
    "$pgbin/psql" -q -h "$work/pg" -p "$port" -U kq -d fleet -c "VACUUM ANALYZE" -c "CHECKPOINT"
  fi
  sync
  echo "== $engine: timings"
  "$bench" measure "$fleet"
done
