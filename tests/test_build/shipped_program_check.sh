#!/usr/bin/env bash
# Fails when the shipped program carries a switch of the test build: any of
# the environment variables through which end-to-end tests point the program
# at their own release server, web hosts, speech model or shorter waits.
#   bash shipped_program_check.sh PROGRAM
set -euo pipefail

readonly program="$1"
readonly switches=(
  MIVORA_TEST_RELEASE_MANIFEST
  MIVORA_TEST_RELEASE_KEY
  MIVORA_TEST_RELEASE_AUTHORITY
  MIVORA_STAND_IN_SPEECH_MODEL
  MIVORA_AUTOMATION_WEB_HOSTS
  MIVORA_CLOSE_ANSWER_MS
)

found=0
for switch in "${switches[@]}"; do
  if grep -a -q -F "$switch" "$program"; then
    echo "$program reads $switch, a switch of the test build" >&2
    found=1
  fi
done
exit "$found"
