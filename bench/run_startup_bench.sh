#!/usr/bin/env bash
# Runs the start-up benchmark against an existing build:
#   run_startup_bench.sh [BUILD_DIR] [startup_bench options...]
# Without a DISPLAY it brings up its own Xvfb, and without a session bus its
# own dbus-run-session, so that nothing outlives the run.
set -euo pipefail

readonly kXvfbReadyTimeoutS=10
readonly kXvfbScreen=1920x1080x24

build_dir="${1:-/work/main/build}"
if [[ $# -gt 0 ]]; then shift; fi

program="$build_dir/src/mivora"
baseline="$build_dir/bench/baseline_window"
driver="$build_dir/bench/startup_bench"
for binary in "$program" "$baseline" "$driver"; do
  if [[ ! -x "$binary" ]]; then
    echo "run_startup_bench: $binary is missing; build it first" >&2
    exit 2
  fi
done

work_dir="$(mktemp -d /tmp/mivora-bench-run-XXXXXX)"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work_dir"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  display_file="$work_dir/display"
  Xvfb -displayfd 3 -screen 0 "$kXvfbScreen" -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for ((tenth = 0; tenth < kXvfbReadyTimeoutS * 10; tenth++)); do
    [[ -s "$display_file" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "run_startup_bench: Xvfb failed to start" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [[ ! -s "$display_file" ]]; then
    echo "run_startup_bench: Xvfb did not report a display" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
fi

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # Services the bus starts (the accessibility bus) write to the bus's own
  # output; only the driver keeps the terminal.
  dbus-run-session -- bash -c 'exec "$@" >&3 2>&4 3>&- 4>&-' driver \
    "$driver" "$@" "$program" "$baseline" 3>&1 4>&2 >/dev/null 2>/dev/null
else
  "$driver" "$@" "$program" "$baseline"
fi
