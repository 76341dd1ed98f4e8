#!/usr/bin/env bash
# Runs the whole suite of a built test folder several times in a row on two cores while every core of
# the machine is kept busy by a loop of its own, as a developer's machine is while it builds something
# else. The loops start and end with this script. Non-zero exit when any run fails.
#
#   tests/busy_suite.sh [build/test] [runs, 3] [cores, 0,1]
#
# VELMAR_BUSY_CORES (a taskset list) pins the loops, one per core listed, to keep some cores free for a
# benchmark run at the same time; by default there is one unpinned loop per core.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
runs=${2:-3}
cores=${3:-0,1}

busy=()
stop() { ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null; }
trap stop EXIT
# "0-3,6" → 0 1 2 3 6
cores_of() {
  local IFS=, part
  for part in $1; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
if [[ -n ${VELMAR_BUSY_CORES:-} ]]; then
  for core in $(cores_of "$VELMAR_BUSY_CORES"); do
    taskset -c "$core" bash -c 'while :; do :; done' &
    busy+=($!)
  done
else
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busy+=($!)
  done
fi

status=0
for run in $(seq "$runs"); do
  log="$build/busy-run-$run.log"
  started=$(date +%s)
  QT_QPA_PLATFORM=offscreen taskset -c "$cores" ctest --test-dir "$build" -j 2 --timeout 600 --output-on-failure >"$log" 2>&1
  code=$?
  echo "run $run: exit $code in $(($(date +%s) - started)) s, load $(cut -d' ' -f1-3 /proc/loadavg); $(grep -E 'tests passed' "$log")"
  grep -E '^\s+[0-9]+ - ' "$log" || true
  ((code)) && status=1
done
exit $status
