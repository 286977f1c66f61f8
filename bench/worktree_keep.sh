#!/usr/bin/env bash
# The worktree removal's keep check (build/bench/worktree_keep_bench) on three worktrees:
#   eol       100,000 tracked files (about 400 MB) under `* text eol=crlf`, stored with LF: every
#             file's bytes differ from its blob, so each is compared with its checkout; clean.
#   branches  a repository with 1,000 branches whose reflogs hold 200 entries each; the worktree's
#             last commit was amended, so HEAD's reflog holds a commit only its branch's reflog names
#             (removed).
#   lost      the same repository, the worktree with a detached commit that only HEAD's reflog holds
#             (kept: every reflog that stays with the repository is asked).
# The repositories are made once in FOLDER (default build/bench-worktrees) and used again. With
# REF_FORMAT=reftable they keep their refs in that format, made and read with the git that
# VELLICOR_TEST_REFTABLE_GIT names (./test's variable; the program then runs that git too).
#   [REF_FORMAT=reftable] bench/worktree_keep.sh [FOLDER] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${REF_FORMAT:-files}
folder=${1:-$root/build/bench-worktrees}
if [[ $format == reftable ]]; then
  [[ -x ${VELLICOR_TEST_REFTABLE_GIT:-} ]] || { echo "REF_FORMAT=reftable needs VELLICOR_TEST_REFTABLE_GIT" >&2; exit 1; }
  PATH=$(dirname "$VELLICOR_TEST_REFTABLE_GIT"):$PATH
  folder=$folder-reftable
fi
rounds=${2:-3}
bench=$root/build/bench/worktree_keep_bench
[[ -x $bench ]] || { echo "build it first: cmake --build build --target worktree_keep_bench" >&2; exit 1; }
mkdir -p "$folder"
cd "$folder"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$folder/gitconfig
git config --global user.name Bench
git config --global user.email bench@example.com
git config --global advice.detachedHead false
git config --global init.defaultRefFormat "$format" 2>/dev/null || true

if [[ ! -d eol-wt ]]; then
  echo "making eol (100,000 files)..." >&2
  rm -rf eol
  git init -q -b main eol
  awk 'BEGIN {
    srand(1)
    for (d = 0; d < 400; d++) {
      dir = sprintf("eol/d%03d", d)
      system("mkdir -p " dir)
      for (f = 0; f < 250; f++) {
        file = sprintf("%s/f%03d.txt", dir, f)
        n = 60 + int(rand() * 40)
        for (i = 0; i < n; i++) printf "the quick brown fox jumps over the lazy dog %d\n", i > file
        close(file)
      }
    }
  }'
  printf '* text eol=crlf\n' >eol/.gitattributes
  git -C eol add -A 2>/dev/null
  git -C eol commit -q -m files
  git -C eol gc -q  # as a repository that has lived a while has its objects packed
  git -C eol worktree add -q -b agent ../eol-wt 2>/dev/null
fi

if [[ ! -d branches-wt ]]; then
  echo "making branches (1,000 branches, 200 reflog entries each)..." >&2
  rm -rf branches lost-wt
  git init -q -b main branches
  # Each branch a chain of 200 commits of its own on a shared root, then walked through them.
  awk 'BEGIN {
    printf "blob\nmark :1\ndata 2\nx\n"
    printf "commit refs/heads/main\nmark :2\ncommitter b <b@b> 1700000000 +0000\ndata 4\nroot\nM 100644 :1 f.txt\n"
    m = 3
    for (b = 0; b < 1000; b++) {
      prev = 2
      for (k = 0; k < 200; k++) {
        msg = sprintf("b%04d c%03d", b, k)
        printf "commit refs/heads/b%04d\nmark :%d\ncommitter b <b@b> %d +0000\ndata %d\n%s\nfrom :%d\n", b, m, 1700000000 + k, length(msg), msg, prev
        prev = m; m++
      }
    }
  }' | git -C branches fast-import --quiet --export-marks="$folder/marks"
  awk 'NR == FNR { mark[substr($1, 2)] = $2; next } END {
    for (k = 0; k < 200; k++) {
      print "start"
      for (b = 0; b < 1000; b++) printf "update refs/heads/b%04d %s\n", b, mark[3 + b * 200 + k]
      print "commit"
    }
  }' "$folder/marks" /dev/null | git -C branches update-ref --create-reflog --stdin >/dev/null
  git -C branches pack-refs --all
  git -C branches worktree add -q -b agent ../branches-wt 2>/dev/null
  for i in 1 2 3; do
    echo "$i" >branches-wt/f$i
    git -C branches-wt add f$i
    git -C branches-wt commit -q -m "c$i"
  done
  git -C branches-wt commit -q --amend -m "c3, amended"
  git -C branches worktree add -q -b lost ../lost-wt 2>/dev/null
  git -C lost-wt checkout -q --detach
  echo lost >lost-wt/lost
  git -C lost-wt add lost
  git -C lost-wt commit -q -m lost
  git -C lost-wt checkout -q lost
fi

for wt in eol-wt branches-wt lost-wt; do
  "$bench" "$folder/$wt" "$rounds"
done
