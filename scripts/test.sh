#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite
# (native, front end, end-to-end) under one CTest summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --tests
bash "$root/scripts/build.sh"
source "$root/scripts/node_env.sh"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"
# Each fuzz target for a minute from its seeds (a clang build of its own).
bash "$root/scripts/fuzz.sh" 60
