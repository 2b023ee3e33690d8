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
cmake --build "$build" --parallel "$(nproc)" --target zip_reader_fuzz zip_fuzz_seeds backup_metadata_fuzz backup_fuzz_seeds

work="$build/tests/fuzz"
"$work/zip_fuzz_seeds" "$work/zip-fuzz-seeds"
mkdir -p "$work/zip-fuzz-corpus"
"$work/zip_reader_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  "$work/zip-fuzz-corpus" "$work/zip-fuzz-seeds"

"$work/backup_fuzz_seeds" "$work/backup-fuzz-seeds"
mkdir -p "$work/backup-fuzz-corpus"
"$work/backup_metadata_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  "$work/backup-fuzz-corpus" "$work/backup-fuzz-seeds"
