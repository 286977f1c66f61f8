#!/usr/bin/env bash
# Terminal flood: `yes` for 20 s in a shell pane of the real program (under a private Xvfb), then
# Ctrl+C and a command typed after it. Prints the page's web process's resident growth (from the
# moment the flood starts; peak and at the end), the time from Ctrl+C until the web process is idle
# (the start of the first 250 ms in which it used under 10 % of a core) and the time from Ctrl+C until
# the command's output shows in the pane. Goals: growth <= 150 MB, idle <= 1 s, echo <= 1 s. Build
# first (./run or ./test).
#   bench/terminal_flood.sh [path/to/ipc_probe]
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${1:-build/app/ipc_probe}
[[ -x $probe ]] || { echo "terminal_flood.sh: $probe is not built" >&2; exit 1; }

source bench/xvfb.sh

start_fresh "$work" -- "$probe" terminal-flood

python3 -u - "$app_pid" "$work/output.log" <<'PY'
import json, os, sys, time

session, log = int(sys.argv[1]), sys.argv[2]
tick = os.sysconf('SC_CLK_TCK')
page = os.sysconf('SC_PAGE_SIZE')
window = 0.25

def phases():
    out = {}
    try:
        for line in open(log, errors='replace'):
            if line.startswith('{"'):
                r = json.loads(line)
                out[r.get('phase')] = r
    except (OSError, ValueError):
        pass
    return out

def web_process():
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            stat = open(f'/proc/{pid}/stat').read()
        except OSError:
            continue
        fields = stat[stat.rindex(')') + 2:].split()
        if int(fields[3]) == session and 'WebKitWebProces' in stat[:stat.rindex(')')]:
            return int(pid)
    return None

def sample(pid):
    stat = open(f'/proc/{pid}/stat').read()
    fields = stat[stat.rindex(')') + 2:].split()
    cpu = (int(fields[11]) + int(fields[12])) / tick
    rss = int(open(f'/proc/{pid}/statm').read().split()[1]) * page
    return time.time(), cpu, rss

deadline = time.time() + 600
while 'flood' not in phases():
    if 'error' in phases() or time.time() > deadline:
        sys.exit(f"terminal_flood.sh: no flood: {phases().get('error')}")
    time.sleep(0.05)
pid = web_process()
if pid is None:
    sys.exit('terminal_flood.sh: no web process')
samples = [sample(pid)]
base = samples[0][2]
# After Ctrl+C the echo gets `wait_after` seconds; a page that is further behind counts as "more".
wait_after = 120
while True:
    time.sleep(0.05)
    samples.append(sample(pid))
    p = phases()
    if 'echo' in p and samples[-1][0] > p['echo']['at'] / 1000 + 5:
        break
    if 'interrupt' in p and samples[-1][0] > p['interrupt']['at'] / 1000 + wait_after:
        break
    # A page too far behind may not even get to send the Ctrl+C (its timers wait as well).
    if 'interrupt' not in p and samples[-1][0] > samples[0][0] + 20 + wait_after:
        break
p = phases()
if 'interrupt' not in p:
    peak = max(s[2] for s in samples)
    print(f"web process: {base / 1e6:.0f} MB when the flood starts, peak {peak / 1e6:.0f} MB, at the end {samples[-1][2] / 1e6:.0f} MB")
    print(f"growth {(peak - base) / 1e6:.0f} MB (goal <= 150)")
    print(f"the page did not get to send Ctrl+C within {wait_after} s after the 20 s of flood")
    sys.exit(0)
interrupt = p['interrupt']['at'] / 1000
idle = None
for i, (t, cpu, _) in enumerate(samples):
    if t < interrupt:
        continue
    for t2, cpu2, _ in samples[i + 1:]:
        if t2 - t >= window:
            if (cpu2 - cpu) / (t2 - t) < 0.10:
                idle = t - interrupt
            break
    if idle is not None:
        break
peak = max(s[2] for s in samples)
print(f"web process: {base / 1e6:.0f} MB when the flood starts, peak {peak / 1e6:.0f} MB, at the end {samples[-1][2] / 1e6:.0f} MB")
print(f"growth {(peak - base) / 1e6:.0f} MB (goal <= 150)")
print(f"idle after Ctrl+C: {f'more than {samples[-1][0] - interrupt:.0f} s' if idle is None else f'{idle:.2f} s'} (goal <= 1)")
if 'echo' in p:
    print(f"echo after Ctrl+C: {p['echo']['echoMs'] / 1000:.2f} s, shown {p['echo']['shown']} (goal <= 1)")
    print(f"output channels the pane attached: {p['echo'].get('attaches')}")
    print(f"bytes handed to the emulator: {p['echo'].get('parsed', 0) / 1e6:.0f} MB")
else:
    print(f"echo after Ctrl+C: more than {wait_after} s (goal <= 1)")
PY
