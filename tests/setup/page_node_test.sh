#!/usr/bin/env bash
# scripts/page-node chooses the Node.js the page is built and tested with: the `node` on PATH when
# the page's toolchain runs on it (20.19 or newer in the 20 line, 22.12 or newer), else the pinned
# one from the npm registry, kept in .page-node/ of the checkout. Stand-ins: `node` programs that
# report a version, and an `npm` that serves a package from this scratch folder and notes each call.
# The fetched package is checked against the lock's integrity before anything of it is unpacked; a
# fetched node is taken again only while the stamp written once it was whole matches it; what a fetch
# cut short left is cleared by the next run, never while another fetch runs.
#   page_node_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

checkout=$scratch/checkout
store=$checkout/.page-node
mkdir -p "$checkout/scripts"
cp "$source_dir/scripts/page-node" "$checkout/scripts/"
# shellcheck source=tests/setup/page_node_stand_ins.sh
source "$(dirname "$0")/page_node_stand_ins.sh"
pinned_lock >"$checkout/scripts/page-node.lock"

# A folder with a stand-in node that reports `version`.
node_reporting() {
  local folder=$scratch/node-$1
  mkdir -p "$folder"
  printf '#!/bin/sh\necho %s\n' "$1" >"$folder/node"
  chmod +x "$folder/node"
  echo "$folder"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs the script with PATH = the given folders, the stand-in npm's and the tools.
run() {  # folders... -- args...
  local path=""
  while [[ $1 != -- ]]; do path+="$1:"; shift; done
  shift
  rm -f "$scratch/npm.log"
  PATH="$path$npm_bin:$tools" "$checkout/scripts/page-node" "$@" >"$scratch/out" 2>"$scratch/err"
}
fetched="pack node-linux-$arch@$pinned"

# New enough: the node on PATH, and npm is not asked for anything.
for version in v20.19.0 v22.12.0 v24.1.0 v26.0.0; do
  folder=$(node_reporting "$version")
  cp "$scratch/tampered.tgz" "$scratch/serve.tgz"
  if ! run "$folder" -- || [[ $(cat "$scratch/out") != "$folder" ]]; then
    fail "$version: not chosen: $(cat "$scratch/out" "$scratch/err")"
  fi
  [[ -z $(npm_calls) ]] || fail "$version: npm was asked: $(npm_calls)"
done

# Too old (Debian 12's 18.20.4 among them), or no version: the pinned one is fetched, and a package
# that does not match the lock is refused before anything of it is unpacked or run.
for version in v18.20.4 v20.18.3 v21.7.3 v22.11.0 not-a-version; do
  folder=$(node_reporting "$version")
  cp "$scratch/tampered.tgz" "$scratch/serve.tgz"
  if run "$folder" --; then
    fail "$version: a tampered package was accepted: $(cat "$scratch/out")"
  fi
  grep -q "does not match the integrity pinned" "$scratch/err" || fail "$version: no integrity message: $(cat "$scratch/err")"
  grep -qF "($version) is not one the page's toolchain runs on (it needs Node.js 20.19 or newer in the 20 line, or 22.12 or newer)" \
    "$scratch/err" || fail "$version: no word of what the page needs: $(cat "$scratch/err")"
  [[ $(npm_calls) == "$fetched" ]] ||
    fail "$version: npm was asked: $(npm_calls)"
  [[ -z $(find "$store" -mindepth 1 -maxdepth 1 ! -name '.*' 2>/dev/null) ]] ||
    fail "$version: something was kept: $(ls -a "$store")"
  [[ -z $(find "$store" -mindepth 1 -maxdepth 1 -name '.fetch-*' 2>/dev/null) ]] || fail "$version: the fetch folder stayed"
done

# The package as pinned: unpacked into the checkout's store and used for the command; an earlier
# pinned version is removed. The next run takes it from there without asking npm.
old18=$(node_reporting v18.20.4)
mkdir -p "$store/node-v98.0.0-linux-$arch/bin"
cp "$scratch/good.tgz" "$scratch/serve.tgz"
expected=$store/node-v$pinned-linux-$arch/bin
run "$old18" -- node --version || fail "the pinned package was not taken: $(cat "$scratch/err")"
[[ $(cat "$scratch/out") == "v$pinned" ]] || fail "the command ran another node: $(cat "$scratch/out")"
[[ -x $expected/node ]] || fail "nothing unpacked at $expected"
[[ ! -e $store/node-v98.0.0-linux-$arch ]] || fail "the earlier version stayed"
grep -q "v18.20.4) is not one the page's toolchain runs on" "$scratch/err" || fail "no word of the old node: $(cat "$scratch/err")"
rm "$scratch/serve.tgz"
run "$old18" -- || fail "the fetched node was not reused: $(cat "$scratch/err")"
[[ $(cat "$scratch/out") == "$expected" ]] || fail "chosen: $(cat "$scratch/out")"
[[ -z $(npm_calls) ]] || fail "npm was asked again: $(npm_calls)"
# The user's own node is left as it is, and comes after the page's on the command's PATH.
[[ $("$old18/node") == v18.20.4 ]] || fail "the user's node changed"

# An unpack cut short (a full disk): tar leaves half a bin/node and fails. The run fails with the
# reason and keeps nothing a later run would take; the next run fetches a whole one.
cut_tar=$scratch/cut-tar
mkdir -p "$cut_tar"
cat >"$cut_tar/tar" <<TAR
#!/bin/bash
scratch=$(printf %q "$scratch")
while ((\$#)); do [[ \$1 == -C ]] && into=\$2; shift; done
$(printf %q "$(command -v tar)") -xzf "\$scratch/serve.tgz" -C "\$into"
node=\$into/package/bin/node
$(printf %q "$(command -v truncate)") -s 12 "\$node"
echo "tar: package/bin/node: Cannot write: No space left on device" >&2
exit 2
TAR
chmod +x "$cut_tar/tar"
rm -rf "$store"
cp "$scratch/good.tgz" "$scratch/serve.tgz"
if run "$cut_tar" --; then fail "a cut-short unpack succeeded: $(cat "$scratch/out")"; fi
grep -q "No space left on device" "$scratch/err" || fail "cut-short unpack: tar's reason not shown: $(cat "$scratch/err")"
grep -q "could not unpack node-linux-$arch@$pinned" "$scratch/err" || fail "cut-short unpack: $(cat "$scratch/err")"
[[ -z $(find "$store" -mindepth 1 -maxdepth 1 -name '.fetch-*') ]] || fail "cut-short unpack: the fetch folder stayed"
run -- node --version || fail "after a cut-short unpack: $(cat "$scratch/err")"
[[ $(cat "$scratch/out") == "v$pinned" ]] || fail "after a cut-short unpack, ran: $(cat "$scratch/out")"
[[ $(npm_calls) == "$fetched" ]] || fail "after a cut-short unpack, npm was asked: $(npm_calls)"

# A stored bin/node damaged afterwards (same size, other bytes), or gone, is noticed and replaced; one
# only touched (as a copy of the checkout would be) is read again, found whole and kept.
for damage in changed missing touched; do
  case $damage in
    changed) printf '#!/bin/sh\necho v%s\n' "${pinned//9/8}" >"$expected/node" ;;
    missing) rm "$expected/node" ;;
    touched) touch "$expected/node" ;;
  esac
  run -- node --version || fail "$damage node: $(cat "$scratch/err")"
  [[ $(cat "$scratch/out") == "v$pinned" ]] || fail "$damage node: ran $(cat "$scratch/out")"
  if [[ $damage == touched ]]; then
    [[ -z $(npm_calls) ]] || fail "a touched node was fetched again: $(npm_calls)"
    continue
  fi
  grep -q "incomplete or damaged; fetching it again" "$scratch/err" || fail "$damage node: $(cat "$scratch/err")"
  [[ $(npm_calls) == "$fetched" ]] || fail "$damage node: npm was asked: $(npm_calls)"
done

# What a killed fetch left is cleared by the next run, also when the node is whole; a fetch folder is
# left alone while another set-up holds the store's lock, and that set-up's fetch is waited for.
mkdir -p "$store/.fetch-killed/unpacked"
run -- || fail "leftovers: $(cat "$scratch/err")"
[[ ! -e $store/.fetch-killed ]] || fail "a killed fetch's folder stayed"
rm -rf "$store/node-v$pinned-linux-$arch/bin"
mkdir -p "$store/.fetch-other"
holder_done=$scratch/holder-done
flock "$store/.lock" bash -c 'until [[ -e $1 ]]; do sleep 0.05; done' holder "$holder_done" &
holder=$!
until [[ -e $store/.lock ]] && ! flock -n "$store/.lock" true; do sleep 0.05; done
PATH="$npm_bin:$tools" "$checkout/scripts/page-node" >"$scratch/out" 2>"$scratch/err" &
waiter=$!
until grep -q "waiting for another set-up" "$scratch/err"; do
  kill -0 "$waiter" 2>/dev/null || break
  sleep 0.05
done
grep -qF "waiting for another set-up that is fetching Node.js into $store" "$scratch/err" ||
  fail "no word of the wait: $(cat "$scratch/err")"
[[ -d $store/.fetch-other ]] || fail "another set-up's fetch folder was removed while it ran"
touch "$holder_done"
wait "$holder"
wait "$waiter" || fail "after the wait: $(cat "$scratch/err")"
[[ $(cat "$scratch/out") == "$expected" && -x $expected/node ]] || fail "after the wait: $(cat "$scratch/out")"
[[ ! -e $store/.fetch-other ]] || fail "the ended set-up's fetch folder stayed"

# No node at all: the fetched one; with none fetched yet, the pinned one is fetched, and without
# npm (or with a registry npm cannot reach) the script says why.
run -- || fail "no node on PATH: not chosen: $(cat "$scratch/err")"
[[ $(cat "$scratch/out") == "$expected" ]] || fail "no node on PATH: chosen $(cat "$scratch/out")"

# A registry that does not answer: the run says what it fetches from where before it waits, and gives
# up after the time it was given.
rm -rf "$store"
touch "$scratch/hang"
if VELLICOR_PAGE_NODE_TIMEOUT=1 run --; then fail "a hanging fetch succeeded"; fi
rm "$scratch/hang"
grep -qF "fetching Node.js $pinned for the page (node-linux-$arch from https://registry.test/) into $store" \
  "$scratch/err" || fail "no word of what is fetched from where: $(cat "$scratch/err")"
grep -q "could not fetch node-linux-$arch@$pinned from https://registry.test/ within 1 s" "$scratch/err" ||
  fail "hanging fetch: $(cat "$scratch/err")"

# The real npm against a registry that refuses connections: npm's own reason is shown.
if npm_cli=$(readlink -f "$(command -v npm)") && [[ $npm_cli == *.js ]] && real_node=$(command -v node); then
  real_npm=$scratch/real-npm
  mkdir -p "$real_npm"
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$real_node" "$npm_cli" >"$real_npm/npm"
  chmod +x "$real_npm/npm"
  if npm_config_registry=http://127.0.0.1:9/ npm_config_cache=$scratch/npm-cache PATH="$real_npm:$tools" \
    "$checkout/scripts/page-node" >"$scratch/out" 2>"$scratch/err"; then
    fail "an unreachable registry: succeeded"
  fi
  grep -q "ECONNREFUSED" "$scratch/err" || fail "an unreachable registry: no reason from npm: $(cat "$scratch/err")"
  grep -q "could not fetch node-linux-$arch@$pinned from http://127.0.0.1:9/" "$scratch/err" ||
    fail "an unreachable registry: $(cat "$scratch/err")"
else
  echo "no npm here: the real npm's reason for an unreachable registry is not checked"
fi

rm -rf "$store" "$scratch/serve.tgz"
if run -- ; then fail "npm failing: succeeded"; fi
grep -q "npm could not fetch node-linux-$arch@$pinned" "$scratch/err" || fail "npm failing: $(cat "$scratch/err")"
rm -f "$npm_bin/npm"
if run -- ; then fail "no npm: succeeded"; fi
grep -q "npm is not installed" "$scratch/err" || fail "no npm: $(cat "$scratch/err")"

((failures == 0))
