#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs each one from
# its seeds for SECONDS (default 60), one after the other; the corpus each run
# grows stays in build/fuzz for the next run.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"
seconds=${1:-60}
build="$root/build/fuzz"
# target:seed generator:name of its corpus. A target without a generator ("-")
# starts from the seeds committed in tests/fuzz/<name>-seeds.
targets=(zip_reader_fuzz:zip_fuzz_seeds:zip archive_scan_fuzz:archive_fuzz_seeds:archive
         update_release_fuzz:-:update-release)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIVORA_NODE_EXECUTABLE="$(command -v node)" \
  -DMIVORA_NPM_EXECUTABLE="$(command -v npm)" >/dev/null
build_targets=()
for entry in "${targets[@]}"; do
  IFS=: read -r target seeds _ <<<"$entry"
  build_targets+=(--target "$target")
  [[ "$seeds" != - ]] && build_targets+=(--target "$seeds")
done
cmake --build "$build" --parallel "$(nproc)" "${build_targets[@]}"

work="$build/tests/fuzz"
for entry in "${targets[@]}"; do
  IFS=: read -r target seeds name <<<"$entry"
  seed_folder="$root/tests/fuzz/$name-seeds"
  if [[ "$seeds" != - ]]; then
    seed_folder="$work/$name-fuzz-seeds"
    "$work/$seeds" "$seed_folder"
  fi
  mkdir -p "$work/$name-fuzz-corpus"
  "$work/$target" -max_total_time="$seconds" -print_final_stats=1 \
    "$work/$name-fuzz-corpus" "$seed_folder"
done
