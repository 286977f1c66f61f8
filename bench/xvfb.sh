# Sourced by the benchmark scripts: a scratch folder `$work`, a private Xvfb on `$display`, the
# program's start with fresh folders and its end (`start_fresh`, `stop_program`), and a clean-up on
# exit that ends the program started last, the server and the folder.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""

# Starts a program on the private display in a process group of its own, with its home, XDG folders
# and data folder under the folder $1 (made when missing) and its output in $1/output.log; sets
# `app_pid`. After the folder: extra NAME=value settings, then `--`, then the program and its
# arguments.
start_fresh() {
  local dir=$1 settings=()
  shift
  while [[ $1 != -- ]]; do
    settings+=("$1")
    shift
  done
  shift
  mkdir -p "$dir"
  setsid env DISPLAY="$display" HOME="$dir" SHELL=/bin/bash XDG_DATA_HOME="$dir/data-home" \
    XDG_CACHE_HOME="$dir/cache-home" XDG_CONFIG_HOME="$dir/config-home" NO_AT_BRIDGE=1 \
    VELLICOR_DATA_DIR="$dir/data" "${settings[@]}" "$@" >"$dir/output.log" 2>&1 &
  app_pid=$!
}

# Ends the program `start_fresh` started, with every process of its group.
stop_program() {
  [[ -n $app_pid ]] || return 0
  # The shell's own note of the killed job goes to the same standard error; it is not wanted.
  {
    kill -9 -- "-$app_pid" || true
    # The group's processes may still be writing into the folder while they die.
    for _ in $(seq 100); do pgrep -g "$app_pid" >/dev/null || break; sleep 0.05; done
    wait "$app_pid" || true
  } 2>/dev/null
  app_pid=""
}

cleanup() {
  stop_program
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
