#!/usr/bin/env python3
"""Prints start-up timelines (files written under VELLICOR_TIMELINE) side by side: one column per start,
ordered by ui_ready, one row per step (native steps, the page's navigation, asset fetches and marks),
each in milliseconds since the start of main. A step seen several times keeps its first time."""
import json
import statistics
import sys


def steps_of(path):
    data = json.load(open(path))
    out = {}

    def put(name, at):
        if name not in out:
            out[name] = at

    for s in data['native']:
        put(s['step'] + (' ' + s['detail'] if s.get('detail') else ''), s['at_ms'])
    page = data.get('page')
    if page:
        shift = page['time_origin'] - data['origin_unix_ms']
        put('page: time origin', shift)
        for e in page['entries']:
            kind = e['type']
            if kind == 'navigation':
                put('page: document asked', shift + e['start'])
                for key in ('dom_interactive', 'dom_content_loaded', 'load_end'):
                    if e.get(key):
                        put('page: ' + key.replace('_', ' '), shift + e[key])
            elif kind == 'resource':
                name = e['name'].split('/')[-1]
                put('page: fetch ' + name, shift + e['start'])
                put('page: fetched ' + name, shift + e['end'])
            elif kind in ('mark', 'paint'):
                put('page: ' + e['name'], shift + e['start'])
    return out


def main(paths):
    starts = []
    for p in paths:
        try:
            starts.append(steps_of(p))
        except (OSError, ValueError, KeyError) as error:
            print(f'timeline.py: {p}: {error}', file=sys.stderr)
    if not starts:
        return 1
    starts.sort(key=lambda s: s.get('ui_ready', 0))
    names = sorted({n for s in starts for n in s}, key=lambda n: statistics.median(s[n] for s in starts if n in s))
    width = max(len(n) for n in names)
    print(' ' * width + ''.join(f'{i + 1:>8}' for i in range(len(starts))))
    for n in names:
        print(n.ljust(width) + ''.join(f'{s[n]:8.0f}' if n in s else '       -' for s in starts))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
