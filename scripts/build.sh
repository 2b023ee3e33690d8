#!/usr/bin/env bash
# Configures and builds into build/: everything (program, tests, benchmarks),
# or only the targets named.
#   scripts/build.sh [TARGET...]
# Warnings fail the build where CI is set, as they do in CI (and from then on
# in that build folder).
# MIVORA_DEBUG_INFO=lines builds with line tables only instead of full
# debugging information (scripts/test.sh does).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"

# A setting not asked for keeps what the build folder was configured with
# (on a new folder, the project's defaults: warnings allowed, full debugging
# information), so going between the scripts does not rebuild everything.
settings=()
[[ "${CI:-}" == true ]] && settings+=(-DMIVORA_WARNINGS_AS_ERRORS=ON)
[[ -n "${MIVORA_DEBUG_INFO:-}" ]] && settings+=(-DMIVORA_DEBUG_INFO="$MIVORA_DEBUG_INFO")

# node and npm are named on every configure, so a build folder configured
# before the project's own Node.js was installed switches to it.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" \
  -DMIVORA_NODE_EXECUTABLE="$(command -v node)" \
  -DMIVORA_NPM_EXECUTABLE="$(command -v npm)"

targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$root/build" --parallel "$(nproc)" "${targets[@]}"
