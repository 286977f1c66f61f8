# Sourced by the benchmark scripts: a scratch folder `$work`, a private Xvfb on `$display`, and a
# clean-up on exit that kills the program group in `$app_pid` (when set), the server and the folder.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  if [[ -n $app_pid ]]; then
    kill -9 -- "-$app_pid" 2>/dev/null || true
    # The group's processes may still be writing into the folder while they die.
    for _ in $(seq 100); do pgrep -g "$app_pid" >/dev/null || break; sleep 0.05; done
    { wait "$app_pid"; } 2>/dev/null || true
  fi
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
