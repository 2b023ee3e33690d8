#!/usr/bin/env bash
# Runs the web edition on this machine for a look or a manual test: builds
# the front end and the sync test server when they are out of date, starts
# the sync test server behind the web edition's test server, and prints the
# address to open. Ctrl-C stops both.
#   scripts/web_edition.sh [TEST SERVER OPTIONS...]   (see tests/web_server/main.mjs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"

bash "$root/scripts/build.sh" mivora_playground_build sync_test_server >&2

server_folder="$root/tests/web_server"
if [[ ! "$server_folder/node_modules/.package-lock.json" -nt "$server_folder/package-lock.json" ]]; then
  (cd "$server_folder" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi

node "$server_folder/main.mjs" \
  --sync-server "$root/build/tests/sync_server/sync_test_server" \
  --dist "$root/build/playground/dist" "$@" | {
  read -r port
  read -r control_port
  read -r sync_address
  echo "Web edition: open http://localhost:$port/studio"
  echo "Sync server for \"Connect computer\": $sync_address"
  echo "Test switches: http://127.0.0.1:$control_port/test/…"
  cat
}
