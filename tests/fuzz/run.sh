#!/usr/bin/env bash
# Runs one fuzz target on its seed corpus for a number of seconds and fails on any crash,
# leak, time-out or broken promise. New inputs and any crashing input go under the work
# folder, never into the seed corpus. A dictionary beside the target is used when present.
# usage: tests/fuzz/run.sh <target name> <build folder> <seconds> [more libFuzzer flags]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=${1:?target name} out=${2:?build folder} seconds=${3:?seconds}
shift 3
work="$out/work/$name"
mkdir -p "$work/corpus" "$work/crashes"
flags=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
       -artifact_prefix="$work/crashes/")
if [ -f "$here/$name.dict" ]; then flags+=(-dict="$here/$name.dict"); fi
exec "$out/fuzz_$name" "${flags[@]}" "$@" "$work/corpus" "$here/corpus/$name"
