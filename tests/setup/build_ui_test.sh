#!/usr/bin/env bash
# scripts/build-ui: two page builds started at once in one checkout never break each other's
# packages or output; the second waits for the first, says so, and then finds nothing left to do.
# A scratch checkout with stand-ins: a `scripts/page-node` that names a folder holding a stand-in
# `npm`, which notes each call, marks the time it runs (a second one running meanwhile is a clash),
# and holds its first step until the other build has said it waits or has clashed.
#   build_ui_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

checkout=$scratch/checkout
ui=$checkout/ui
mkdir -p "$checkout/scripts" "$scratch/npm-bin"
cp "$source_dir/scripts/build-ui" "$checkout/scripts/"
printf '#!/bin/bash\necho %q\n' "$scratch/npm-bin" >"$checkout/scripts/page-node"
# The stand-in names its folders in shell-quoted assignments (printf %q), so that it works wherever
# the scratch folder is, whatever its name holds.
cat >"$scratch/npm-bin/npm" <<NPM
#!/bin/bash
scratch=$(printf %q "$scratch")
ui=$(printf %q "$ui")
echo "\$1" >>"\$scratch/npm.log"
if ! mkdir "\$ui/.busy" 2>/dev/null; then
  echo "npm \$1 while another npm ran" >>"\$scratch/clashes"
  exit 1
fi
for ((i = 0; i < 600; i++)); do
  grep -qs "waiting for another page build" "\$scratch"/err.* && break
  [[ -s \$scratch/clashes ]] && break
  sleep 0.05
done
case \$1 in
  ci) rm -rf node_modules && mkdir node_modules && touch node_modules/package ;;
  run) [[ -f node_modules/package ]] || { echo "a build without packages" >>"\$scratch/clashes"; exit 1; }
       rm -rf dist && mkdir dist && echo page >dist/index.html ;;
esac
rmdir "\$ui/.busy"
NPM
chmod +x "$checkout/scripts/page-node" "$scratch/npm-bin/npm"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# name | what the checkout's ui/ is before the two builds | npm calls wanted
cases=(
  "fresh checkout|fresh|ci run"
  "packages installed, the page changed|changed|run"
  "package-lock.json changed|lock-changed|ci run"
)
mkdir -p "$ui/src"
for row in "${cases[@]}"; do
  IFS='|' read -r name state want <<<"$row"
  case $state in
    fresh) rm -rf "$ui/node_modules" "$ui/dist"; echo 1 >"$ui/package-lock.json"; echo a >"$ui/src/a.ts" ;;
    changed) touch -d '1 hour ago' "$ui/dist/index.html"; echo b >"$ui/src/a.ts" ;;
    lock-changed) echo 2 >"$ui/package-lock.json" ;;
  esac
  rm -f "$scratch/npm.log" "$scratch/clashes" "$scratch"/err.*
  "$checkout/scripts/build-ui" >/dev/null 2>"$scratch/err.1" &
  first=$!
  "$checkout/scripts/build-ui" >/dev/null 2>"$scratch/err.2" &
  second=$!
  wait "$first" || fail "$name: the first build failed: $(cat "$scratch/err.1")"
  wait "$second" || fail "$name: the second build failed: $(cat "$scratch/err.2")"
  [[ ! -s $scratch/clashes ]] || fail "$name: $(cat "$scratch/clashes")"
  [[ $(paste -sd ' ' "$scratch/npm.log") == "$want" ]] || fail "$name: npm was called: $(paste -sd ' ' "$scratch/npm.log")"
  grep -qsF "build-ui: waiting for another page build in $ui to finish" "$scratch"/err.* ||
    fail "$name: no word of the wait: $(cat "$scratch"/err.*)"
  [[ -f $ui/node_modules/package && $(cat "$ui/dist/index.html") == page ]] || fail "$name: the output is broken"
done

# A build after a finished one has nothing to do.
rm -f "$scratch/npm.log"
"$checkout/scripts/build-ui" 2>"$scratch/err.1" || fail "a build with nothing to do failed: $(cat "$scratch/err.1")"
[[ ! -s $scratch/npm.log ]] || fail "a build with nothing to do called npm: $(paste -sd ' ' "$scratch/npm.log")"

((failures == 0))
