#!/usr/bin/env bash
# scripts/check-includes on a small project of its own: three libraries in a chain and one beside
# them. Includes along the chain pass (through a library in between too), and so does a test helper
# (test_*) included in its own folder; a deliberately wrong include fails and names the file, the
# header and the folder whose CMakeLists.txt lacks it, and a test helper included from another folder
# fails even where the library is linked. A subfolder without a CMakeLists.txt of its own belongs to
# its parent's module: its files are checked like the parent's and may use the parent's test helpers.
# A unity build of the same tree gives the same findings.
set -euo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

mkdir -p src/low src/mid src/top/part src/side
cat > src/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(layers CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_subdirectory(low)
add_subdirectory(mid)
add_subdirectory(top)
add_subdirectory(side)
CMAKE
for name in low mid top side; do
  printf '#pragma once\nint %s();\n' "$name" > src/$name/$name.h
  printf '#include "%s/%s.h"\nint %s() { return 1; }\n' "$name" "$name" "$name" > src/$name/$name.cpp
done
echo 'add_library(low STATIC low.cpp)
target_include_directories(low PUBLIC ${PROJECT_SOURCE_DIR})' > src/low/CMakeLists.txt
echo 'add_library(mid STATIC mid.cpp)
target_link_libraries(mid PUBLIC low)' > src/mid/CMakeLists.txt
echo 'add_library(top STATIC top.cpp part/part.cpp)
target_link_libraries(top PUBLIC mid)' > src/top/CMakeLists.txt
echo 'add_library(side STATIC side.cpp)
target_link_libraries(side PUBLIC low)' > src/side/CMakeLists.txt
printf '#include "low/low.h"\n' >> src/top/top.cpp   # through mid
printf '#include "low/low.h"\n' >> src/mid/mid.h
printf '#pragma once\n' > src/low/test_low.h   # a test helper of low, used in its own folder
printf '#include "low/test_low.h"\n' >> src/low/low.cpp
printf '#pragma once\n' > src/top/test_top.h
printf '#include "top/top.h"\n#include "top/test_top.h"\n#include "low/low.h"\nint part() { return 2; }\n' \
  > src/top/part/part.cpp

cmake -S src -B build -G Ninja > /dev/null
"$check" build || { echo "FAIL: a sound tree was refused"; exit 1; }

printf '#include "side/side.h"\n' >> src/top/top.cpp
printf '#include "top/top.h"\n' >> src/low/low.h
printf '#include "low/test_low.h"\n' >> src/mid/mid.cpp   # mid links low, but the helper is low's own
printf '#include "side/side.h"\n' >> src/top/part/part.cpp
if "$check" build 2> out.txt; then
  echo "FAIL: wrong includes passed"
  exit 1
fi
cat out.txt
grep -qx 'top/top.cpp: includes side/side.h, but top does not depend on side (see top/CMakeLists.txt)' out.txt
grep -qx 'low/low.h: includes top/top.h, but low does not depend on top (see low/CMakeLists.txt)' out.txt
grep -qx 'mid/mid.cpp: includes low/test_low.h, a test helper of another folder (shared test support goes in core/testing)' out.txt
grep -qx 'top/part/part.cpp: includes side/side.h, but top does not depend on side (see top/CMakeLists.txt)' out.txt
[[ $(wc -l < out.txt) -eq 4 ]]

# A unity build compiles generated files that take the sources in: the check sees through them.
cmake -S src -B unity -G Ninja -DCMAKE_UNITY_BUILD=ON > /dev/null
if "$check" unity 2> unity.txt; then
  echo "FAIL: wrong includes passed in a unity build"
  exit 1
fi
diff <(sort out.txt) <(sort unity.txt)
echo "PASS"
