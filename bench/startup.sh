#!/usr/bin/env bash
# Start-up benchmark: starts the desktop program 5 times under a private Xvfb, each time with fresh
# folders, and prints the median of the `ui_ready_ms` values it records (window, embedded page,
# IPC, snapshot and ui_ready all done). Build first (./run or ./test).
#   bench/startup.sh [path/to/brenmoor] [starts]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/brenmoor}
starts=${2:-5}
[[ -x $program ]] || { echo "startup.sh: $program is not built" >&2; exit 1; }

source bench/xvfb.sh

values=()
for i in $(seq "$starts"); do
  run="$work/run$i"
  mkdir -p "$run"
  setsid env DISPLAY="$display" HOME="$run" XDG_DATA_HOME="$run/data-home" XDG_CACHE_HOME="$run/cache-home" \
    XDG_CONFIG_HOME="$run/config-home" NO_AT_BRIDGE=1 VELLICOR_DATA_DIR="$run/data" \
    VELLICOR_MEASURE_FILE="$run/measure.json" "$program" >"$run/output.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1200); do [[ -s $run/measure.json ]] && break; sleep 0.05; done
  kill -9 -- "-$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  value=$(sed -n 's/^{"ui_ready_ms": \([0-9]*\)}$/\1/p' "$run/measure.json" 2>/dev/null || true)
  [[ -n $value ]] || { echo "startup.sh: start $i recorded no measure" >&2; cat "$run/output.log" >&2; exit 1; }
  echo "start $i: ui_ready_ms $value"
  values+=("$value")
done
median=$(printf '%s\n' "${values[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}')
echo "median ui_ready_ms: $median"
