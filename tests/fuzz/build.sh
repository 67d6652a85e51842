#!/usr/bin/env bash
# Configures and builds the fuzz targets with clang into the folder given (build/fuzz).
# usage: tests/fuzz/build.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh <build folder>}
if [ ! -f "$out/build.ninja" ]; then
  cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$out" -j "${FUZZ_JOBS:-2}"
