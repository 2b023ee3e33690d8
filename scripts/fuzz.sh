#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs the ZIP
# reader's fuzzer from its generated seeds.
#   scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"
seconds=${1:-60}
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIVORA_NODE_EXECUTABLE="$(command -v node)" \
  -DMIVORA_NPM_EXECUTABLE="$(command -v npm)" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zip_reader_fuzz zip_fuzz_seeds

work="$build/tests/fuzz"
"$work/zip_fuzz_seeds" "$work/zip-fuzz-seeds"
mkdir -p "$work/zip-fuzz-corpus"
"$work/zip_reader_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  "$work/zip-fuzz-corpus" "$work/zip-fuzz-seeds"

# The media server's range header rule, from a few real headers.
cmake --build "$build" --parallel "$(nproc)" --target media_range_fuzz
mkdir -p "$work/range-fuzz-seeds" "$work/range-fuzz-corpus"
for header in 'bytes=0-1' 'bytes=-500' 'bytes=+1-+2' 'bytes=0-1,4-5'; do
  printf '\020\047\000\000\000\000\000\000%s' "$header" > "$work/range-fuzz-seeds/$header"
done
"$work/media_range_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  "$work/range-fuzz-corpus" "$work/range-fuzz-seeds"
