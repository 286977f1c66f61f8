#!/usr/bin/env bash
# ./run builds what the program needs and starts it; the test programs are ./test's to build.
# - A scratch checkout with stand-ins (scripts/install-deps, scripts/build-ui, and a `cmake` that notes
#   each call and, for a build, leaves a program that notes how it was started): ./run configures
#   build/, builds the target `program` and nothing else, and starts build/app/brenmoor with its own
#   arguments.
# - This build's own graph (Ninja): what the target `program` builds holds every program an
#   installation of this build holds, and no other program but those its build steps run (such as the
#   page's embedder), so no test program.
#   run_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

checkout=$scratch/checkout
mkdir -p "$checkout/scripts" "$scratch/bin" "$scratch/elsewhere"
cp "$source_dir/run" "$checkout/"
# The stand-ins name the scratch folder in a shell-quoted assignment (printf %q).
for step in install-deps build-ui; do
  printf '#!/bin/bash\necho %s >>%q\n' "$step" "$scratch/calls" >"$checkout/scripts/$step"
done
cat >"$scratch/bin/cmake" <<CMAKE
#!/bin/bash
calls=$(printf %q "$scratch/calls")
echo "cmake in \$PWD: \$*" >>"\$calls"
if [[ \$1 == --build ]]; then
  mkdir -p build/app
  printf '#!/bin/bash\nprintf "brenmoor:"; printf " [%%s]" "\$@"; echo\n' >build/app/brenmoor
  chmod +x build/app/brenmoor
fi
CMAKE
chmod +x "$checkout/scripts/"* "$scratch/bin/cmake"

(cd "$scratch/elsewhere" && PATH="$scratch/bin:$PATH" "$checkout/run" --autostart "two words") >"$scratch/out" 2>&1 ||
  fail "./run failed: $(cat "$scratch/out")"
want="install-deps
build-ui
cmake in $checkout: -S . -B build -G Ninja
cmake in $checkout: --build build -j $(nproc) --target program"
[[ $(cat "$scratch/calls") == "$want" ]] ||
  fail "./run's steps: $(diff <(echo "$want") "$scratch/calls")"
[[ $(cat "$scratch/out") == "brenmoor: [--autostart] [two words]" ]] ||
  fail "./run did not start the program with its arguments: $(cat "$scratch/out")"

if [[ -f $build/build.ninja ]]; then
  if commands=$(ninja -C "$build" -t commands program 2>&1); then
    # The programs the build links for `program` (every output named by -o that is no object file).
    mapfile -t linked < <(grep -oE ' -o [^ ]+' <<<"$commands" | cut -c5- | grep -vE '\.(o|gch|pch)$' | sort -u)
    mapfile -t installed < <(find "$build" -name cmake_install.cmake -exec grep -ho 'TYPE EXECUTABLE FILES "[^"]*"' {} + |
      sed 's/.*FILES "//; s/"$//' | sort -u)
    ((${#installed[@]} > 0)) || fail "no installed program found in $build's install rules"
    # Looked up in the shell's own tables: a pipe into a reader that stops at the first match would
    # end its writer part-way, which pipefail counts as a failure.
    declare -A is_linked=() is_installed=()
    for program in "${linked[@]}"; do is_linked[$build/$program]=1; done
    for program in "${installed[@]}"; do is_installed[$program]=1; done
    for program in "${installed[@]}"; do
      [[ -n ${is_linked[$program]:-} ]] ||
        fail "the target program does not build $program, which an installation holds"
    done
    for program in "${linked[@]}"; do
      [[ -n ${is_installed[$build/$program]:-} ]] && continue
      # A program the build itself runs starts a command line of its own.
      grep -qE "(^|&& )$build/$program " <<<"$commands" ||
        fail "the target program builds $program, which no installation holds and no build step runs"
    done
  else
    fail "no target program in $build: $commands"
  fi
else
  echo "note: $build is not a Ninja build; the target program's graph was not checked"
fi

((failures == 0))
