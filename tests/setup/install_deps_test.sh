#!/usr/bin/env bash
# scripts/install-deps installs what is missing; while another program holds the package system's
# lock it waits for it, says so, and gives up after the time it was given; without sudo a non-root
# user is told what to install as root. Stand-ins on PATH: `dpkg-query` (every package installed but
# those in the file `missing`), `apt-get` (notes each call; answers apt's lock error as often as the
# file `locked` says, or always with `locked` = always), `id` (the user id in `uid`) and `sudo`.
# The real package system is never asked.
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

tools=$scratch/tools
mkdir -p "$tools"
for tool in bash env grep mktemp cat rm sleep; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
stand_ins=$scratch/stand-ins
mkdir -p "$stand_ins"
# The stand-ins name the scratch folder in a shell-quoted assignment (printf %q), so that they work
# wherever the scratch folder is, whatever its name holds.
cat >"$stand_ins/dpkg-query" <<STANDIN
#!/bin/bash
scratch=$(printf %q "$scratch")
for p; do :; done
if grep -qx "\$p" "\$scratch/missing"; then exit 1; fi
printf 'install ok installed'
STANDIN
cat >"$stand_ins/apt-get" <<STANDIN
#!/bin/bash
scratch=$(printf %q "$scratch")
while [[ \$1 == -o ]]; do shift 2; done
echo "\${SUDO_USED:-}\$* [\${DEBIAN_FRONTEND:-}]" >>"\$scratch/apt.log"
locked=\$(cat "\$scratch/locked")
if [[ \$locked == always ]] || ((locked > 0)); then
  [[ \$locked == always ]] || echo \$((locked - 1)) >"\$scratch/locked"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
if [[ -f \$scratch/unknown && \$* == *install* ]]; then echo "E: Unable to locate package nodejs" >&2; exit 100; fi
exit 0
STANDIN
printf '#!/bin/bash\ncat %q\n' "$scratch/uid" >"$stand_ins/id"
printf '#!/bin/bash\nSUDO_USED="sudo " exec "$@"\n' >"$scratch/sudo"
chmod +x "$stand_ins"/* "$scratch/sudo"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

frontend="[noninteractive]"
update="update -qq $frontend"
install="install -y -qq --no-install-recommends"
# name | missing packages | uid | sudo | lock held for (attempts) | ok or fails | calls of apt-get | said
cases=(
  "nothing missing|-|1000|yes|0|ok||"
  "root, lock free|jq xvfb|0|no|0|ok|$update;$install jq xvfb $frontend|installing jq xvfb"
  "lock held, then free|jq|0|no|2|ok|$update;$update;$update;$install jq $frontend|another program is using the package system (its lock is held by process 4242 (apt-get)); waiting up to 30 s"
  "lock held past the wait|jq|0|no|always|fails|$update|the package system stayed locked for 0 s"
  "another apt failure|jq|0|no|0|fails|$update;$install jq $frontend|Unable to locate package"
  "non-root with sudo|jq|1000|yes|0|ok|sudo $update;sudo $install jq $frontend|installing jq"
  "non-root without sudo|nodejs jq|1000|no|0|fails||install them as root (apt-get install nodejs jq)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name missing uid has_sudo locked want_exit want_calls said <<<"$row"
  tr ' ' '\n' <<<"${missing/#-/}" >"$scratch/missing"
  echo "$uid" >"$scratch/uid"
  echo "$locked" >"$scratch/locked"
  rm -f "$scratch/apt.log" "$scratch/unknown" "$stand_ins/sudo"
  [[ $has_sudo == no ]] || cp "$scratch/sudo" "$stand_ins/sudo"
  [[ $name != "another apt failure" ]] || touch "$scratch/unknown"
  wait_for=30
  [[ $locked != always ]] || wait_for=0
  status=0
  VELLICOR_APT_LOCK_WAIT=$wait_for VELLICOR_APT_LOCK_POLL=0 PATH="$stand_ins:$tools" \
    "$source_dir/scripts/install-deps" >"$scratch/out" 2>&1 || status=$?
  if [[ $want_exit == ok ]]; then ((status == 0)); else ((status != 0)); fi || fail "$name: exit $status: $(cat "$scratch/out")"
  calls=$(paste -sd ';' "$scratch/apt.log" 2>/dev/null || true)
  [[ $calls == "$want_calls" ]] || fail "$name: apt-get was called: $(cat "$scratch/apt.log" 2>/dev/null)"
  [[ -z $said ]] || grep -qF "$said" "$scratch/out" || fail "$name: not said \"$said\": $(cat "$scratch/out")"
  if [[ $locked == 2 ]]; then
    (($(grep -c "waiting up to" "$scratch/out") == 1)) || fail "$name: the wait was not said once: $(cat "$scratch/out")"
  fi
done

((failures == 0))
