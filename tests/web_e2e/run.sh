#!/usr/bin/env bash
# Runs the web edition's browser tests: each file starts its own test server
# (with a sync test server behind it) and its own headless Chromium.
#
#   bash tests/web_e2e/run.sh SYNC_TEST_SERVER TEST_FILE...   the files named
#   bash tests/web_e2e/run.sh --install-dependencies          npm ci here and in
#                                                             tests/web_server when
#                                                             a lockfile changed
set -euo pipefail

readonly kUsage="usage: bash run.sh SYNC_TEST_SERVER TEST_FILE... | bash run.sh --install-dependencies"
readonly kTestFileTimeoutMs=600000

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server_folder="$here/../web_server"

# npm records what it installed in node_modules/.package-lock.json; an older
# record than the lockfile means the installed packages are stale.
install_dependencies() {
  local folder
  for folder in "$here" "$server_folder"; do
    if [[ ! "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ]]; then
      (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error) >&2
    fi
  done
}

if [[ $# -eq 1 && "$1" == --install-dependencies ]]; then
  install_dependencies
  exit 0
fi
if [[ $# -lt 2 ]]; then
  echo "$kUsage" >&2
  exit 2
fi
for tool in /usr/bin/chromium /usr/bin/chromedriver; do
  if [[ ! -x "$tool" ]]; then
    echo "run.sh: $tool is missing: run scripts/setup.sh --tests" >&2
    exit 1
  fi
done

MIVORA_SYNC_TEST_SERVER="$(realpath -e "$1")"
export MIVORA_SYNC_TEST_SERVER
tests=()
for file in "${@:2}"; do
  tests+=("$(realpath -e "$file")")
done
work="$(mktemp -d -t mivora-web-e2e.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The browser profiles and each server's files land here.
export TMPDIR="$work"
# Selenium finds the browser and driver named in the harness; it never fetches its own.
export SE_OFFLINE=true

cd "$here"
node --test --test-concurrency=1 --test-timeout="$kTestFileTimeoutMs" --test-reporter=spec "${tests[@]}"
