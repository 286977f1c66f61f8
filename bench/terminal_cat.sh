#!/usr/bin/env bash
# Terminal throughput: 20 MiB of `cat` output shown in a shell pane of the real program (pty, native
# read thread, output channel, page, emulator) against the same bytes written straight into an
# emulator of the same size in the same page (no IPC), five rounds each, alternating, in one run
# under a private Xvfb. Prints both times per round and the ratio of the medians (direct / pane:
# the pane's share of the direct throughput). Build first (./run or ./test).
#   bench/terminal_cat.sh [path/to/ipc_probe]
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${1:-build/app/ipc_probe}
[[ -x $probe ]] || { echo "terminal_cat.sh: $probe is not built" >&2; exit 1; }

source bench/xvfb.sh

# 209,716 lines of 100 bytes; the page's script builds the same lines.
awk 'BEGIN { for (i = 1; i <= 209716; i++) printf "line %08d %s\n", i, "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs." }' \
  >"$work/bench.txt"

start_fresh "$work" -- "$probe" terminal-bench
for _ in $(seq 6000); do grep -q '^{"' "$work/output.log" 2>/dev/null && break; sleep 0.1; done
report=$(grep -m1 '^{"' "$work/output.log" || true)
[[ -n $report ]] || { echo "terminal_cat.sh: no report" >&2; cat "$work/output.log" >&2; exit 1; }
python3 - "$report" <<'PY'
import json, statistics, sys
r = json.loads(sys.argv[1])
if 'error' in r:
    sys.exit(f"terminal_cat.sh: {r['error']}")
print(f"bytes {r['bytes']}, pane {r['cols']}x{r['rows']}, output complete: pane {r['paneComplete']}, direct {r['directComplete']}")
for i, (p, d) in enumerate(zip(r['pane'], r['direct']), 1):
    print(f"round {i}: pane {p} ms ({r['bytes'] / p / 1000:.1f} MB/s), direct {d} ms ({r['bytes'] / d / 1000:.1f} MB/s)")
pane, direct = statistics.median(r['pane']), statistics.median(r['direct'])
print(f"median: pane {pane:.0f} ms, direct {direct:.0f} ms, ratio {direct / pane:.2f} (goal 0.8)")
PY
