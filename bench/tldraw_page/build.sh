#!/usr/bin/env bash
# Installs this folder's pinned packages (only here, only for the canvas
# benchmark) when its lockfile changed, and builds the tldraw page into the
# folder given, with the playground's build tool.
#   bash bench/tldraw_page/build.sh OUT_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash build.sh OUT_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/node_env.sh"

# npm records what it installed in node_modules/.package-lock.json; an older
# record than the lockfile means the installed packages are stale.
if [[ ! "$here/node_modules/.package-lock.json" -nt "$here/package-lock.json" ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
cd "$root/playground"
./node_modules/.bin/vite build --config "$here/vite.config.mjs" --outDir "$1" --emptyOutDir --logLevel error
