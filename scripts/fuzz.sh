#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs one of them:
# the ZIP reader from its generated seeds (the default), the web-address
# parser from an empty corpus, or the article reader from the test pages.
#   scripts/fuzz.sh [SECONDS] [zip_reader|url_parse|article_extract]   (default 60, zip_reader)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"
seconds=${1:-60}
target=${2:-zip_reader}
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIVORA_NODE_EXECUTABLE="$(command -v node)" \
  -DMIVORA_NPM_EXECUTABLE="$(command -v npm)" >/dev/null

work="$build/tests/fuzz"
case "$target" in
  zip_reader)
    cmake --build "$build" --parallel "$(nproc)" --target zip_reader_fuzz zip_fuzz_seeds
    "$work/zip_fuzz_seeds" "$work/zip-fuzz-seeds"
    mkdir -p "$work/zip-fuzz-corpus"
    "$work/zip_reader_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/zip-fuzz-corpus" "$work/zip-fuzz-seeds"
    ;;
  url_parse)
    cmake --build "$build" --parallel "$(nproc)" --target url_parse_fuzz
    mkdir -p "$work/url-fuzz-corpus"
    "$work/url_parse_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$work/url-fuzz-corpus"
    ;;
  article_extract)
    cmake --build "$build" --parallel "$(nproc)" --target article_extract_fuzz
    mkdir -p "$work/article-fuzz-corpus"
    "$work/article_extract_fuzz" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
      "$work/article-fuzz-corpus" "$root/tests/fixtures/article"
    ;;
  *)
    echo "fuzz.sh: unknown target $target" >&2
    exit 2
    ;;
esac
