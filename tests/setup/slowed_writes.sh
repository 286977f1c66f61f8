#!/usr/bin/env bash
# Runs a check with every write of it and of what it starts slowed down (strace injects a delay
# after each), as a busy machine spreads them out: what the check judges must not depend on how its
# writers and readers interleave. Skips (77) on a machine that lets no process be traced.
#   slowed_writes.sh COMMAND [ARGS...]
set -euo pipefail
if ! traced=$(strace -f -qq -o /dev/null true 2>&1); then
  echo "skipped: strace cannot trace a process here: $traced"
  exit 77
fi
exec strace -f -qq -o /dev/null -e trace=write -e inject=write:delay_exit=30000 "$@"
