#!/usr/bin/env bash
# scripts/install-local takes only what it made. Under a scratch prefix: a program of the user's own
# at PREFIX/bin/brenmoor (a script, or a link to somewhere else) makes the install refuse before
# anything is installed and stays byte for byte, while the script's own earlier link is replaced;
# --uninstall removes PREFIX/lib/brenmoor only when it has an installation's layout (versions/ and a
# `current` link into it), else leaves it as it is, says so and does not report success. A
# PREFIX/lib/brenmoor of the user's own makes the install refuse too, and what the user puts into an
# installation outlives its --uninstall.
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

# Installs 0.2.0 (the tree, or the given source) under $prefix, which is then either refused (saying
# so, the prefix as it was) or installed (the script's link starts the installed program).
install_expecting() {  # case, refused|installed, what a refusal says, [source]
  local before status=0
  before=$(snapshot "$prefix")
  "$install_local" --prefix "$prefix" --version 0.2.0 "${4:-$tree}" >"$scratch/out" 2>&1 || status=$?
  if [[ $2 == refused ]]; then
    ((status != 0)) || fail "$1: installed anyway: $(cat "$scratch/out")"
    grep -qF "$3" "$scratch/out" || fail "$1: not said: $(cat "$scratch/out")"
    [[ $(snapshot "$prefix") == "$before" ]] ||
      fail "$1: the prefix changed: $(diff <(echo "$before") <(snapshot "$prefix"))"
  else
    ((status == 0)) || fail "$1: not installed: $(cat "$scratch/out")"
    [[ $(readlink "$prefix/bin/brenmoor") == ../lib/brenmoor/current/bin/brenmoor ]] ||
      fail "$1: no link to the installation: $(ls -l "$prefix/bin")"
    [[ $("$prefix/bin/brenmoor") == 0.2.0 ]] || fail "$1: the link does not start the installed program"
  fi
}

# Each kind of source, under a prefix whose name holds what GNU tar would read as a backslash escape.
tar -czf "$scratch/package.tar.gz" -C "$tree" .
for source in "$tree" "$scratch/package.tar.gz"; do
  prefix="$scratch/prefix \new"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  install_expecting "$(basename "$source") under $prefix" installed "" "$source"
done

# Without --version, the version is the one the desktop file names first, however often it names one
# (here in far more actions than a pipe holds): the script reads it without a reader that stops at
# the first one and could end what still writes.
named=$scratch/named
cp -a "$tree" "$named"
awk 'BEGIN {
  for (i = 1; i <= 50000; i++) actions = actions i ";"
  print "Actions=" actions
  for (i = 1; i <= 50000; i++) printf "\n[Desktop Action %d]\nName=%d\nX-Vellicor-Version=0.2.%d\n", i, i, i
}' >>"$named/share/applications/dev.vellicor.desktop.desktop"
prefix=$scratch/prefix-named
mkdir -p "$prefix"
if "$install_local" --prefix "$prefix" "$named" >"$scratch/out" 2>&1; then
  [[ -d $prefix/lib/brenmoor/versions/0.2.0 && $(readlink "$prefix/lib/brenmoor/current") == versions/0.2.0 ]] ||
    fail "the desktop file's version: not installed as 0.2.0: $(ls "$prefix/lib/brenmoor/versions")"
else
  fail "the desktop file's version: not installed: $(cat "$scratch/out")"
fi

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
  install_expecting "$name" "$want" "$prefix/bin/brenmoor is there already and is not the link this script makes"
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

# PREFIX/lib/brenmoor of the user's own, there before the install or put into an installation
# afterwards: an install into it is refused before anything is installed (an empty folder, or one of
# empty folders only, holds nothing of the user's and is taken), and --uninstall removes only what
# the install made (versions/, current, a link a cut-short switch of `current` left), then the folder
# if nothing else is left in it; whatever else is there stays as it was.
users_things() {  # case, the folder to put PREFIX/lib/brenmoor's things into
  local root=$2/brenmoor
  case $1 in
    "a folder of the user's with notes")
      mkdir -p "$root/drafts" && echo "my notes" >"$root/notes.txt" && echo idea >"$root/drafts/1" ;;
    "a file of the user's") echo "my notes" >"$root" ;;
    "a link of the user's to a folder of theirs") ln -s "$scratch/theirs" "$root" ;;
    "an empty folder") mkdir "$root" ;;
    "empty folders of the user's") mkdir -p "$root/drafts/old" "$root/later" ;;
    "notes the user put into the installation") mkdir -p "$root" && echo "my notes" >"$root/notes.txt" ;;
    "a link a cut-short switch of current left") ln -s versions/0.2.0 "$root/.current-4242" ;;
  esac
}
# case | when the things are put there | the install | what is left after --uninstall
lib_cases=(
  "a folder of the user's with notes|before|refused|the user's"
  "a file of the user's|before|refused|the user's"
  "a link of the user's to a folder of theirs|before|refused|the user's"
  "an empty folder|before|installed|nothing"
  "empty folders of the user's|before|installed|the user's"
  "notes the user put into the installation|after|installed|the user's"
  "a link a cut-short switch of current left|after|installed|nothing"
)
for row in "${lib_cases[@]}"; do
  IFS='|' read -r name when want_install want_left <<<"$row"
  prefix=$scratch/prefix
  root=$prefix/lib/brenmoor
  rm -rf "$prefix" "$scratch/theirs" "$scratch/reference"
  mkdir -p "$prefix/lib" "$scratch/theirs" "$scratch/reference"
  echo "my plans" >"$scratch/theirs/plans"
  theirs_before=$(snapshot "$scratch/theirs")
  if [[ $when == before ]]; then users_things "$name" "$prefix/lib"; fi
  install_expecting "$name" "$want_install" "$root is there already and is not an installation"
  if [[ $when == after ]]; then users_things "$name" "$prefix/lib"; fi

  status=0
  "$install_local" --uninstall --prefix "$prefix" >"$scratch/out" 2>&1 || status=$?
  if [[ $want_install == refused ]]; then
    ((status != 0)) || fail "$name: the uninstall reported success: $(cat "$scratch/out")"
  else
    ((status == 0)) || fail "$name: the uninstall failed: $(cat "$scratch/out")"
    grep -qF "removed the installation in $prefix" "$scratch/out" || fail "$name: not said: $(cat "$scratch/out")"
  fi
  if [[ $want_left == nothing ]]; then
    [[ ! -e $root && ! -L $root ]] || fail "$name: $root stayed: $(ls -lA "$root")"
  else
    users_things "$name" "$scratch/reference"
    [[ $(snapshot "$prefix/lib") == "$(snapshot "$scratch/reference")" ]] ||
      fail "$name: the user's things were not left as they were:" \
        "$(diff <(snapshot "$scratch/reference") <(snapshot "$prefix/lib"))"
  fi
  if [[ $want_install == installed && $want_left != nothing ]]; then
    grep -qF "$root holds things this script did not make; they were left where they are" "$scratch/out" ||
      fail "$name: the things left were not mentioned: $(cat "$scratch/out")"
  fi
  [[ $(snapshot "$scratch/theirs") == "$theirs_before" ]] || fail "$name: the user's folder elsewhere changed"
  [[ ! -e $prefix/bin/brenmoor && ! -L $prefix/bin/brenmoor ]] || fail "$name: the script's link stayed"
done

((failures == 0))
