#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs them from their
# seeds side by side, as many at once as the machine has processors, all
# within BUDGET seconds of wall time (default 300): each target gets an
# equal share of it. Or only the one named, for the whole budget. The corpus
# each run grows stays in build/fuzz for the next run.
#   scripts/fuzz.sh [BUDGET] [zip_reader|archive_scan|update_release|url_parse|article_extract|media_range|backup_metadata|sync_wire|json_parse|transcription_job]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"
budget=${1:-300}
only=${2:-}
build="$root/build/fuzz"
work="$build/tests/fuzz"
targets=(zip_reader archive_scan update_release url_parse article_extract media_range backup_metadata sync_wire json_parse transcription_job)
if [[ -n "$only" && " ${targets[*]} " != *" $only "* ]]; then
  echo "fuzz.sh: unknown target $only" >&2
  exit 2
fi

# The fuzzer check is made anew each time, so a runtime installed since the
# last configure is found.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -UMIVORA_HAS_LIBFUZZER \
  -DMIVORA_DEBUG_INFO="${MIVORA_DEBUG_INFO:-full}" \
  -DMIVORA_NODE_EXECUTABLE="$(command -v node)" \
  -DMIVORA_NPM_EXECUTABLE="$(command -v npm)" >/dev/null
# Without a fuzzer runtime the build defines no fuzz target; say what is
# missing instead of failing on a target name.
if ! grep -q '^MIVORA_HAS_LIBFUZZER:INTERNAL=1$' "$build/CMakeCache.txt"; then
  echo "fuzz.sh: clang offers no -fsanitize=fuzzer here: install Debian's libclang-rt-dev (clang's fuzzer and sanitizer runtimes), for example with scripts/setup.sh --tests." >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" --target zip_reader_fuzz zip_fuzz_seeds \
  archive_scan_fuzz archive_fuzz_seeds update_release_fuzz url_parse_fuzz article_extract_fuzz media_range_fuzz \
  backup_metadata_fuzz backup_fuzz_seeds sync_wire_fuzz json_parse_fuzz transcription_job_fuzz

# fuzz FUZZER CORPUS-NAME [SEED-FOLDER or libFuzzer flag]...
fuzz() {
  local fuzzer=$1 name=$2
  shift 2
  mkdir -p "$work/$name-fuzz-corpus"
  "$work/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$work/$name-fuzz-corpus" "$@"
}

run_target() {
  case "$1" in
    zip_reader)
      "$work/zip_fuzz_seeds" "$work/zip-fuzz-seeds"
      fuzz zip_reader_fuzz zip "$work/zip-fuzz-seeds" ;;
    archive_scan)
      "$work/archive_fuzz_seeds" "$work/archive-fuzz-seeds"
      fuzz archive_scan_fuzz archive "$work/archive-fuzz-seeds" ;;
    update_release) fuzz update_release_fuzz update-release "$root/tests/fuzz/update-release-seeds" ;;
    url_parse) fuzz url_parse_fuzz url ;;
    article_extract) fuzz article_extract_fuzz article -max_len=65536 "$root/tests/fixtures/article" ;;
    media_range)
      # Seeds from a few real headers, each after the eight bytes of file size the target reads first.
      mkdir -p "$work/range-fuzz-seeds"
      for header in 'bytes=0-1' 'bytes=-500' 'bytes=+1-+2' 'bytes=0-1,4-5'; do
        printf '\020\047\000\000\000\000\000\000%s' "$header" > "$work/range-fuzz-seeds/$header"
      done
      fuzz media_range_fuzz range "$work/range-fuzz-seeds" ;;
    backup_metadata)
      "$work/backup_fuzz_seeds" "$work/backup-fuzz-seeds"
      fuzz backup_metadata_fuzz backup "$work/backup-fuzz-seeds" ;;
    sync_wire) fuzz sync_wire_fuzz sync-wire "$root/tests/fuzz/sync-wire-seeds" ;;
    json_parse) fuzz json_parse_fuzz json -max_len=4096 "$root/tests/vectors/document" ;;
    transcription_job) fuzz transcription_job_fuzz transcription-job "$root/tests/fuzz/transcription-job-seeds" ;;
  esac
}

[[ -z "$only" ]] || targets=("$only")
jobs=$(nproc)
((jobs <= ${#targets[@]})) || jobs=${#targets[@]}
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
seconds=$((budget / rounds))
echo "fuzz.sh: ${#targets[@]} targets, $jobs at a time, ${seconds} s each"

# Each target writes to a log of its own; a failing one's log is shown.
logs="$build/logs"
mkdir -p "$logs"
declare -A running=()
failed=()
reap() {
  local pid status=0 target
  wait -n -p pid "${!running[@]}" || status=$?
  target=${running[$pid]}
  unset "running[$pid]"
  if ((status == 0)); then
    echo "fuzz.sh: $target: $(grep -hE '^stat::number_of_executed_units' "$logs/$target.log" | tr -s ' ' | paste -sd ' ')"
  else
    failed+=("$target")
    echo "fuzz.sh: $target FAILED ($status); the end of its log:" >&2
    tail -n 60 "$logs/$target.log" >&2
  fi
}
for target in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do reap; done
  run_target "$target" >"$logs/$target.log" 2>&1 &
  running[$!]=$target
done
while ((${#running[@]})); do reap; done
if ((${#failed[@]})); then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
