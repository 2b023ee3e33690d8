#!/usr/bin/env bash
# Builds the benchmarks and runs them one after another. Each prints its
# figures, its floor, the independent tool that set the floor and their
# ratio; this script prints the machine's load before each, since a figure
# is only comparable with others taken at a like load.
#   scripts/bench.sh [--quick] [NAME...]
# Without names it runs all of them; `scripts/bench.sh --list` names them.
# --quick runs the benchmarks that take sizes at small sizes and few runs, to
# see that they work; its figures are not the goals' figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bench="$build/bench"

readonly all_names=(store search media_import reducer routing startup json backup archive_export
  media_upload media_waveform pdf_text voice_capture sync_cycle asr_engine model search_text
  bridge_body bridge_transport canvas)

quick=false
names=()
for word in "$@"; do
  case "$word" in
    --quick) quick=true ;;
    --list) printf '%s\n' "${all_names[@]}"; exit 0 ;;
    -*) echo "bench.sh: unknown option $word" >&2; exit 2 ;;
    *) names+=("$word") ;;
  esac
done
[[ ${#names[@]} -eq 0 ]] && names=("${all_names[@]}")

# The build targets each name needs; the front end's benchmarks need none,
# and those run through a build target of their own build what they run.
targets_of() {
  case "$1" in
    reducer | routing) ;;
    startup) echo mivora baseline_window startup_bench ;;
    bridge_body | canvas) echo mivora ;;
    asr_engine) echo asr_engine_bench whisper_cli_reference ;;
    *) echo "${1}_bench" ;;
  esac
}

# Runs one benchmark; with --quick, at a small size where it takes one.
run_one() {
  case "$1" in
    store) if $quick; then "$bench/store_bench" --runs 3 --sizes 1000; else "$bench/store_bench"; fi ;;
    search) if $quick; then "$bench/search_bench" --materials 5000; else "$bench/search_bench"; fi ;;
    media_import) if $quick; then "$bench/media_import_bench" --mib 32 --rounds 3; else "$bench/media_import_bench"; fi ;;
    reducer)
      local commands=10000
      if $quick; then commands=2000; fi
      (cd "$root/playground" && REDUCER_BENCH_COMMANDS=$commands node bench/run.mjs bench/reducer.bench.ts) ;;
    routing) (cd "$root/playground" && node bench/run.mjs bench/routing.bench.ts) ;;
    startup)
      if $quick; then
        bash "$root/bench/run_startup_bench.sh" "$build" --runs 2
        bash "$root/bench/run_startup_bench.sh" "$build" --runs 1 --materials 1000
      else
        bash "$root/bench/run_startup_bench.sh" "$build"
        bash "$root/bench/run_startup_bench.sh" "$build" --runs 5 --materials 50000
      fi ;;
    json) if $quick; then "$bench/json_bench" --runs 3; else "$bench/json_bench"; fi ;;
    backup) if $quick; then "$bench/backup_bench" --runs 1 --originals 16; else "$bench/backup_bench"; fi ;;
    pdf_text) if $quick; then "$bench/pdf_text_bench" 20; else "$bench/pdf_text_bench"; fi ;;
    asr_engine) "$bench/asr_engine_bench" "$bench/whisper_cli_reference" ;;
    model | search_text) "$build/workspace-sync/bench/${1}_bench" ;;
    bridge_body) cmake --build "$build" --target bridge_body_bench_run ;;
    bridge_transport) cmake --build "$build" --target bridge_transport_bench_run ;;
    canvas) if $quick; then cmake --build "$build" --target canvas_bench_quick; else cmake --build "$build" --target canvas_bench; fi ;;
    *) "$bench/${1}_bench" ;;
  esac
}

targets=()
for name in "${names[@]}"; do
  if [[ ! " ${all_names[*]} " == *" $name "* ]]; then
    echo "bench.sh: no benchmark named $name (see --list)" >&2
    exit 2
  fi
  read -ra needed <<<"$(targets_of "$name")"
  targets+=("${needed[@]}")
done
if [[ ${#targets[@]} -gt 0 ]]; then bash "$root/scripts/build.sh" "${targets[@]}"; fi
source "$root/scripts/node_env.sh"

failed=()
for name in "${names[@]}"; do
  echo
  echo "=== $name (machine load: $(cut -d' ' -f1-4 /proc/loadavg))"
  run_one "$name" || failed+=("$name")
done
echo
echo "machine load at the end: $(cut -d' ' -f1-4 /proc/loadavg)"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
