#!/usr/bin/env bash
# Start-up benchmark: starts the desktop program and, in two forms, a bare WebKitGTK page program
# (bench/bare_page.cpp, a window whose page makes one script-message call) in turn, each start with
# fresh folders under a private Xvfb, and prints the median, 90th percentile and slowest
# `ui_ready_ms` of each and the ratios of the medians. The program records `ui_ready_ms` once
# window, embedded page, IPC, snapshot, the page's first frame and ui_ready are all done, with the
# whole setup (agent search, supervisor, hook server, brain) behind it; the bare page once its one
# call arrives, made at once ("bare page") or after its own first frame, an animation frame and
# then a task ("bare page after its first frame"): the yardstick for the program's `ui_ready`, which
# waits for the page's first frame as well. All count from the start of main. Build first (./run or
# ./test).
#   bench/startup.sh [path/to/brenmoor] [starts] [path/to/bare_page]
# With TIMELINE=1 in the environment, each of the program's starts also records its timeline
# (VELLICOR_TIMELINE) and bench/timeline.py prints them side by side, slowest start last.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/brenmoor}
starts=${2:-5}
bare=${3:-build/bench/bare_page}
for p in "$program" "$bare"; do
  [[ -x $p ]] || { echo "startup.sh: $p is not built" >&2; exit 1; }
done

source bench/xvfb.sh

# Starts `$2` (with the arguments after it) once in the folder `$1`; sets `measured` to the
# `ui_ready_ms` it recorded.
start_once() {
  local run=$1 exe=$2
  shift
  start_fresh "$run" VELLICOR_MEASURE_FILE="$run/measure.json" ${timeline:+VELLICOR_TIMELINE="$run/timeline.json"} \
    -- "$@"
  for _ in $(seq 1200); do [[ -s $run/measure.json ]] && break; sleep 0.05; done
  if [[ -n $timeline && $exe == "$program" ]]; then
    for _ in $(seq 100); do [[ -s $run/timeline.json ]] && break; sleep 0.05; done
  fi
  stop_program
  measured=$(sed -n 's/^{"ui_ready_ms": \([0-9]*\)}$/\1/p' "$run/measure.json" 2>/dev/null || true)
  [[ -n $measured ]] || { echo "startup.sh: $exe recorded no measure" >&2; cat "$run/output.log" >&2; exit 1; }
}

timeline=""
[[ ${TIMELINE:-} == 1 ]] && timeline=1

median() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'
}

# The nearest-rank 90th percentile.
p90() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {r = int((NR * 9 + 9) / 10); if (r > NR) r = NR; print a[r]}'
}

slowest() {
  printf '%s\n' "$@" | sort -n | tail -1
}

ours=()
bares=()
framed=()
for i in $(seq "$starts"); do
  start_once "$work/run$i" "$program"
  ours+=("$measured")
  start_once "$work/bare$i" "$bare"
  bares+=("$measured")
  start_once "$work/framed$i" "$bare" --after-first-frame
  framed+=("$measured")
  echo "start $i: ui_ready_ms ${ours[-1]}, bare page ${bares[-1]}, bare page after its first frame ${framed[-1]}"
done
ours_median=$(median "${ours[@]}")
bare_median=$(median "${bares[@]}")
framed_median=$(median "${framed[@]}")
echo "ui_ready_ms: median $ours_median, p90 $(p90 "${ours[@]}"), slowest $(slowest "${ours[@]}")"
echo "bare page: median $bare_median, p90 $(p90 "${bares[@]}"), slowest $(slowest "${bares[@]}")"
echo "bare page after its first frame: median $framed_median, p90 $(p90 "${framed[@]}"), slowest $(slowest "${framed[@]}")"
awk -v a="$ours_median" -v b="$bare_median" 'BEGIN { printf "ratio: %.2f\n", (b > 0 ? a / b : 0) }'
awk -v a="$ours_median" -v b="$framed_median" 'BEGIN { printf "ratio to the bare page after its first frame: %.2f\n", (b > 0 ? a / b : 0) }'
awk -v a="$(slowest "${ours[@]}")" -v m="$ours_median" 'BEGIN { printf "slowest / median: %.2f\n", (m > 0 ? a / m : 0) }'
if [[ -n $timeline ]]; then
  python3 bench/timeline.py "$work"/run*/timeline.json
fi
