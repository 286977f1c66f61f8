#!/usr/bin/env bash
# Which libraries make up vellicor_core is decided by where their folder lies in this project, not
# by the words in the checkout's path: configured from below a folder named "core" (through a link,
# so the path CMake sees has that folder in it), vellicor_core still links only the libraries whose
# CMakeLists.txt is in the project's core folder, never the tools, the desktop host or test harnesses.
#   core_modules_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/core"
ln -s "$source_dir" "$scratch/core/checkout"

cmake -S "$scratch/core/checkout" -B "$scratch/build" -G Ninja -DVELLICOR_BUILD_BENCH=OFF \
  --graphviz="$scratch/deps.dot" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }

# The libraries vellicor_core links directly, by the graph CMake wrote.
dot=$scratch/deps.dot
core_node=$(sed -n 's/^ *"\(node[0-9]*\)" \[ label = "vellicor_core".*/\1/p' "$dot")
[[ -n $core_node ]] || { echo "FAIL: no vellicor_core in the dependency graph"; exit 1; }
linked=$(grep "^ *\"$core_node\" -> " "$dot" | sed 's/.*-> "\(node[0-9]*\)".*/\1/' | while read -r node; do
  sed -n "s/^ *\"$node\" \[ label = \"\([^\"]*\)\".*/\1/p" "$dot"
done | sort -u)
[[ -n $linked ]] || { echo "FAIL: vellicor_core links nothing"; exit 1; }

# The libraries the core folder defines.
defined=$(find "$source_dir/core" -name CMakeLists.txt -exec sed -n 's/^ *vellicor_library(\([a-z_]*\).*/vellicor_\1/p' {} + |
  sort -u)
status=0
for lib in $linked; do
  if ! grep -qx "$lib" <<<"$defined"; then
    echo "FAIL: vellicor_core links $lib, which is not a library of the core folder"
    status=1
  fi
done
for lib in $defined; do
  if ! grep -qx "$lib" <<<"$linked"; then
    echo "FAIL: vellicor_core leaves out the core library $lib"
    status=1
  fi
done
exit $status
