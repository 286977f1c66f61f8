#!/usr/bin/env bash
# The start-up's first command: starts the probe program in its `first-shell` mode (under a private
# Xvfb, fresh folders each start), whose page opens a shell pane the moment it has loaded its
# snapshot, as on any start after the first (the first start's welcome is marked as seen). Prints,
# per start and as medians, when the snapshot was loaded and when the shell's open was answered, in
# milliseconds from the page's time origin. Build first (./run or ./test).
#   bench/first_shell.sh [starts] [path/to/ipc_probe]
set -euo pipefail
cd "$(dirname "$0")/.."
starts=${1:-7}
probe=${2:-build/app/ipc_probe}
[[ -x $probe ]] || { echo "first_shell.sh: $probe is not built" >&2; exit 1; }

source bench/xvfb.sh

results=()
for i in $(seq "$starts"); do
  run="$work/run-$i"
  start_fresh "$run" -- "$probe" first-shell
  for _ in $(seq 600); do grep -q '^{"' "$run/output.log" 2>/dev/null && break; sleep 0.05; done
  stop_program
  line=$(grep -m1 '^{"' "$run/output.log" || true)
  [[ -n $line ]] || { echo "first_shell.sh: start $i reported nothing" >&2; cat "$run/output.log" >&2; exit 1; }
  echo "start $i: $line"
  results+=("$line")
done
printf '%s\n' "${results[@]}" | python3 -c '
import json, statistics, sys
rows = [json.loads(l) for l in sys.stdin if l.strip()]
bad = [r for r in rows if "error" in r]
if bad:
    sys.exit("first_shell.sh: " + str(bad[0]["error"]))
loaded, pane, shell = (statistics.median(r[key] for r in rows) for key in ("loaded", "pane", "shell"))
print(f"medians from the page time origin: snapshot loaded {loaded:.0f} ms, shell pane shown {pane:.0f} ms, "
      f"shell open answered {shell:.0f} ms")
'
