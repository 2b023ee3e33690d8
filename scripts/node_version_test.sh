#!/usr/bin/env bash
# Which Node.js versions setup.sh accepts for the front end's tools.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"

supported=(v20.19.0 v20.20.2 v22.12.0 v22.24.0 v24.0.0 v26.15.0 v100.1.0 20.19.1)
unsupported=(v18.19.0 v18.20.8 v20.18.3 v20.0.0 v21.7.3 v22.11.0 v22.0.0 v23.11.1 v2.19.0 v200 "" "not a version" v20.x.1)

failures=0
for version in "${supported[@]}"; do
  if ! mivora_node_version_supported "$version"; then
    echo "FAIL: $version refused" >&2
    failures=$((failures + 1))
  fi
done
for version in "${unsupported[@]}"; do
  if mivora_node_version_supported "$version"; then
    echo "FAIL: '$version' accepted" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0))
