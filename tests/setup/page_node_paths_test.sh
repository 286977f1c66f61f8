#!/usr/bin/env bash
# scripts/page-node in a checkout whose path holds apostrophes, spaces, a command substitution, glob
# characters, a leading dash or backslashes: a failed fetch clears its own fetch folder and nothing
# else, a fetch that works is taken, and what an interrupted fetch left is cleared, never anything
# outside the store. Canary files named after the words a shell would split such a path into lie in
# the folder above the checkout and in the folder the script is started from; both folders must end as
# they began. A checkout whose path holds a ':' cannot put a fetched node on PATH: refused, saying
# so, before anything is fetched, while a node on PATH that is new enough serves it as anywhere.
# Stand-ins: those of page_node_stand_ins.sh.
#   page_node_paths_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=tests/setup/page_node_stand_ins.sh
source "$(dirname "$0")/page_node_stand_ins.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every entry below a folder (the checkout left out) with its type and size: what must not change.
listing() {  # folder, name of the checkout in it or ""
  local entry
  (cd "$1" && find . -printf '%p %y %s\n' | sort) | while IFS= read -r entry; do
    [[ -n $2 && ($entry == "./$2 "* || $entry == "./$2/"*) ]] || echo "$entry"
  done
}

# Started by a path relative to the folder it is started from, with PATH = the given folders, the
# stand-in npm's and the tools.
page_node() {  # folders... -- args...
  local path=""
  while [[ $1 != -- ]]; do path+="$1:"; shift; done
  shift
  rm -f "$scratch/npm.log"
  (cd "$started_in" && PATH="$path$npm_bin:$tools" "../$name/scripts/page-node" "$@") >"$scratch/out" 2>"$scratch/err"
}

# A node on PATH that the page's toolchain runs on.
new_node=$scratch/new-node
mkdir -p "$new_node"
printf '#!/bin/sh\necho v22.12.0\n' >"$new_node/node"
chmod +x "$new_node/node"

# checkout folder's name | canaries: the words a shell splitting that path would take as names |
# the pinned node: fetched and taken, or refused
cases=(
  "Bob's and Ann's|Bobs and Anns|taken"
  "two  spaces and a	tab|two spaces and a tab|taken"
  "Bob's \$(echo >ran) Ann's|Bobs Anns|taken"
  "node[s] a* ?|nodes node[s] a* a ?|taken"
  "-rf|rf|taken"
  "back\\slash \\new|backslash new|taken"
  "Bob:Ann|Bob Ann|refused"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name canaries want <<<"$row"
  parent=$scratch/parent
  rm -rf "$parent"
  checkout=$parent/$name
  store=$checkout/.page-node
  started_in=$parent/cwd
  mkdir -p "$checkout/scripts" "$started_in"
  cp "$source_dir/scripts/page-node" "$checkout/scripts/"
  pinned_lock >"$checkout/scripts/page-node.lock"
  read -r -a words <<<"$canaries"
  for word in "${words[@]}"; do
    echo canary >"$parent/$word"
    echo canary >"$started_in/$word"
  done
  before_parent=$(listing "$parent" "$name")
  before_started_in=$(listing "$started_in" "")

  if [[ $want == refused ]]; then
    cp "$scratch/good.tgz" "$scratch/serve.tgz"
    if page_node -- node --version; then fail "$name: not refused: $(cat "$scratch/out")"; fi
    grep -qF "page-node: the checkout's path $checkout holds a ':'" "$scratch/err" ||
      fail "$name: not said: $(cat "$scratch/err")"
    [[ ! -e $scratch/npm.log && ! -e $store ]] || fail "$name: fetched before the refusal: $(npm_calls) $(ls -A "$store")"
    # The page build, which puts that folder on PATH, stops there too.
    mkdir "$checkout/ui"
    cp "$source_dir/scripts/build-ui" "$checkout/scripts/"
    if (cd "$started_in" && PATH="$npm_bin:$tools" "../$name/scripts/build-ui") >"$scratch/out" 2>"$scratch/err"; then
      fail "$name: the page build went on: $(cat "$scratch/out")"
    fi
    grep -qF "page-node: the checkout's path $checkout holds a ':'" "$scratch/err" ||
      fail "$name: the page build did not say why: $(cat "$scratch/err")"
    [[ ! -e $scratch/npm.log ]] || fail "$name: the page build ran npm: $(npm_calls)"
    rm -r "$checkout/ui" "$checkout/scripts/build-ui"
    # A node on PATH that is new enough needs nothing of the checkout's path.
    page_node "$new_node" -- node --version || fail "$name: with a new enough node: $(cat "$scratch/err")"
    [[ $(cat "$scratch/out") == v22.12.0 ]] || fail "$name: ran $(cat "$scratch/out")"
  else
    # A fetch that fails clears its own folder.
    rm -f "$scratch/serve.tgz"
    if page_node --; then fail "$name: a failed fetch succeeded: $(cat "$scratch/out")"; fi
    grep -qF "npm could not fetch node-linux-" "$scratch/err" || fail "$name: failed fetch: $(cat "$scratch/err")"
    [[ -z $(find "$store" -mindepth 1 -maxdepth 1 -name '.fetch-*') ]] ||
      fail "$name: the failed fetch's folder stayed: $(ls -A "$store")"

    # A fetch that works is taken, and run from PATH.
    cp "$scratch/good.tgz" "$scratch/serve.tgz"
    page_node -- node --version || fail "$name: the fetch failed: $(cat "$scratch/err")"
    [[ $(cat "$scratch/out") == "v$pinned" ]] || fail "$name: ran $(cat "$scratch/out") $(cat "$scratch/err")"

    # What an interrupted fetch left is cleared by the next run, which finds the node whole.
    mkdir -p "$store/.fetch-killed/unpacked"
    page_node -- || fail "$name: with a leftover: $(cat "$scratch/err")"
    [[ ! -e $store/.fetch-killed ]] || fail "$name: an interrupted fetch's folder stayed"
    [[ $(npm_calls) == "" ]] || fail "$name: a whole node was fetched again: $(npm_calls)"
  fi

  # Nothing outside the store was touched.
  [[ $(listing "$parent" "$name") == "$before_parent" ]] ||
    fail "$name: the folder above the checkout changed: $(diff <(echo "$before_parent") <(listing "$parent" "$name"))"
  [[ $(listing "$started_in" "") == "$before_started_in" ]] ||
    fail "$name: the folder it was started from changed: $(diff <(echo "$before_started_in") <(listing "$started_in" ""))"
  [[ -z $(find "$checkout" -mindepth 1 -maxdepth 1 ! -name scripts ! -name .page-node) ]] ||
    fail "$name: something was made in the checkout: $(ls -A "$checkout")"
done

((failures == 0))
