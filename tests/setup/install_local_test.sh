#!/usr/bin/env bash
# scripts/install-local takes only what it made. Under a scratch prefix: a program of the user's own
# at PREFIX/bin/brenmoor (a script, or a link to somewhere else) makes the install refuse before
# anything is installed and stays byte for byte, while the script's own earlier link is replaced;
# --uninstall removes PREFIX/lib/brenmoor only when it has an installation's layout (versions/ and a
# `current` link into it), else leaves it as it is, says so and does not report success.
#   install_local_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
install_local=$source_dir/scripts/install-local

# An installation folder of version 0.2.0, as `cmake --install` makes one.
tree=$scratch/tree
mkdir -p "$tree/bin" "$tree/share/applications"
printf '#!/bin/sh\necho 0.2.0\n' >"$tree/bin/brenmoor"
chmod +x "$tree/bin/brenmoor"
printf '[Desktop Entry]\nName=Brenmoor\nExec=brenmoor %%U\nX-Vellicor-Version=0.2.0\n' \
  >"$tree/share/applications/dev.vellicor.desktop.desktop"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every entry below a folder with its type, size, link target and content digest.
snapshot() {
  (
    cd "$1"
    find . -print0 | sort -z | while IFS= read -r -d '' entry; do
      if [[ -L $entry ]]; then
        echo "$entry -> $(readlink "$entry")"
      elif [[ -f $entry ]]; then
        echo "$entry $(sha256sum <"$entry")"
      else
        echo "$entry $(stat -c %F "$entry")"
      fi
    done
  )
}

# What is at PREFIX/bin/brenmoor before the install | refused
install_cases=(
  "a script of the user's|refused"
  "a link of the user's to another program|refused"
  "a dangling link of the user's|refused"
  "a folder of the user's|refused"
  "the script's own earlier link|installed"
  "nothing|installed"
)
for row in "${install_cases[@]}"; do
  IFS='|' read -r name want <<<"$row"
  prefix=$scratch/prefix
  rm -rf "$prefix"
  mkdir -p "$prefix/bin" "$scratch/elsewhere"
  printf '#!/bin/sh\necho "my own brenmoor \xe9"\n' >"$scratch/elsewhere/brenmoor"
  case $name in
    "a script of the user's") cp -p "$scratch/elsewhere/brenmoor" "$prefix/bin/brenmoor" ;;
    "a link of the user's to another program") ln -s "$scratch/elsewhere/brenmoor" "$prefix/bin/brenmoor" ;;
    "a dangling link of the user's") ln -s ../opt/brenmoor/bin/brenmoor "$prefix/bin/brenmoor" ;;
    "a folder of the user's") mkdir "$prefix/bin/brenmoor" && echo notes >"$prefix/bin/brenmoor/notes" ;;
    "the script's own earlier link") ln -s ../lib/brenmoor/current/bin/brenmoor "$prefix/bin/brenmoor" ;;
  esac
  before=$(snapshot "$prefix")
  status=0
  "$install_local" --prefix "$prefix" --version 0.2.0 "$tree" >"$scratch/out" 2>&1 || status=$?
  if [[ $want == refused ]]; then
    ((status != 0)) || fail "$name: installed over it: $(cat "$scratch/out")"
    grep -qF "$prefix/bin/brenmoor is there already and is not the link this script makes" "$scratch/out" ||
      fail "$name: not said: $(cat "$scratch/out")"
    [[ $(snapshot "$prefix") == "$before" ]] ||
      fail "$name: the prefix changed: $(diff <(echo "$before") <(snapshot "$prefix"))"
  else
    ((status == 0)) || fail "$name: not installed: $(cat "$scratch/out")"
    [[ $(readlink "$prefix/bin/brenmoor") == ../lib/brenmoor/current/bin/brenmoor ]] ||
      fail "$name: no link to the installation: $(ls -l "$prefix/bin")"
    [[ $("$prefix/bin/brenmoor") == 0.2.0 ]] || fail "$name: the link does not start the installed program"
  fi
  [[ $(cat "$scratch/elsewhere/brenmoor") == "$(printf '#!/bin/sh\necho "my own brenmoor \xe9"')" ]] ||
    fail "$name: the user's program elsewhere changed"
done

# What is at PREFIX/lib/brenmoor before --uninstall | removed
uninstall_cases=(
  "an installation|removed"
  "a folder of the user's with notes|kept"
  "versions/ without a current link|kept"
  "a current link that leads out of versions/|kept"
  "a current folder instead of a link|kept"
  "a file of the user's|kept"
)
for row in "${uninstall_cases[@]}"; do
  IFS='|' read -r name want <<<"$row"
  prefix=$scratch/prefix
  rm -rf "$prefix"
  "$install_local" --prefix "$prefix" --version 0.2.0 "$tree" >"$scratch/out" 2>&1 ||
    fail "$name: the installation failed: $(cat "$scratch/out")"
  root=$prefix/lib/brenmoor
  case $name in
    "an installation") ;;
    "a folder of the user's with notes")
      rm -rf "$root" && mkdir -p "$root/drafts" && echo "my notes" >"$root/notes.txt" && echo idea >"$root/drafts/1" ;;
    "versions/ without a current link") rm "$root/current" ;;
    "a current link that leads out of versions/") ln -sfn "$scratch/tree" "$root/current" ;;
    "a current folder instead of a link") rm "$root/current" && mkdir "$root/current" && echo mine >"$root/current/f" ;;
    "a file of the user's") rm -rf "$root" && echo "my notes" >"$root" ;;
  esac
  before=$(snapshot "$prefix/lib")
  status=0
  "$install_local" --uninstall --prefix "$prefix" >"$scratch/out" 2>&1 || status=$?
  if [[ $want == removed ]]; then
    ((status == 0)) || fail "$name: exit $status: $(cat "$scratch/out")"
    [[ ! -e $root ]] || fail "$name: not removed"
    grep -qF "removed the installation in $prefix" "$scratch/out" || fail "$name: not said: $(cat "$scratch/out")"
  else
    ((status != 0)) || fail "$name: reported success: $(cat "$scratch/out")"
    [[ -e $root && $(snapshot "$prefix/lib") == "$before" ]] || fail "$name: $root was not left as it was"
    grep -qF "$root is not an installation" "$scratch/out" || fail "$name: not said: $(cat "$scratch/out")"
    ! grep -qF "removed the installation" "$scratch/out" || fail "$name: success said: $(cat "$scratch/out")"
  fi
  # The rest of what the script made goes either way.
  [[ ! -e $prefix/bin/brenmoor && ! -L $prefix/bin/brenmoor ]] || fail "$name: the script's link stayed"
  [[ ! -e $prefix/share/applications/dev.vellicor.desktop.desktop ]] || fail "$name: the launcher entry stayed"
done

((failures == 0))
