#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite
# (native, front end, end-to-end) under one CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# phase NAME COMMAND...: runs one phase and prints how long it took, also
# when it fails.
phase() {
  local name=$1 started=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== phase $name: $((SECONDS - started)) s (status $status)"
  return "$status"
}

# Line tables only: enough for a crash's backtrace, and a fifth less compile
# time than full debugging information.
export MIVORA_DEBUG_INFO=${MIVORA_DEBUG_INFO:-lines}
phase setup bash "$root/scripts/setup.sh" --tests
phase build bash "$root/scripts/build.sh"
source "$root/scripts/node_env.sh"
phase tests ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"
# The fuzz targets side by side for five minutes (a clang build of its own).
phase fuzz bash "$root/scripts/fuzz.sh" 300
