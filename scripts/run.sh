#!/usr/bin/env bash
# Sets up what is missing, builds the program (not the tests or benchmarks),
# and runs Dovanel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" mivora
exec "$root/build/src/mivora" "$@"
