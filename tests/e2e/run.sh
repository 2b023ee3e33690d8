#!/usr/bin/env bash
# Runs end-to-end test files against a built program, inside a private D-Bus
# session, on a private X display, through a WebKitWebDriver of its own, with
# every program's home under a private temporary folder: any number of runs,
# of this tree or of other copies of it, can go on at once.
#
#   bash tests/e2e/run.sh PROGRAM [TEST_FILE...]   the files named, or every
#                                                   *.test.mjs beside this script
#   bash tests/e2e/run.sh --install-dependencies    npm ci here when the lockfile
#                                                   changed (once, before the runs)
set -euo pipefail

readonly kUsage="usage: bash run.sh PROGRAM [TEST_FILE...] | bash run.sh --install-dependencies"
readonly kScreenGeometry=1920x1080x24
readonly kWindowManagerCheckIntervalS=1
readonly kDriverPollIntervalS=0.05
readonly kDriverStartAttempts=3
# The driver's port comes from below the range the kernel hands out for port
# 0, where the program's inspector server takes its port.
readonly kDriverPortFirst=20000
readonly kDriverPortCount=12000
# A benchmark run through this script may need longer: MIVORA_E2E_FILE_TIMEOUT_MS.
readonly kTestFileTimeoutMs="${MIVORA_E2E_FILE_TIMEOUT_MS:-600000}"
readonly kLogTailLines=200

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# npm records what it installed in node_modules/.package-lock.json; an older
# record than the lockfile means the installed packages are stale.
install_dependencies() {
  if [[ ! "$here/node_modules/.package-lock.json" -nt "$here/package-lock.json" ]]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
  fi
}

if [[ $# -eq 1 && "$1" == --install-dependencies ]]; then
  install_dependencies
  exit 0
fi
if [[ $# -lt 1 ]]; then
  echo "$kUsage" >&2
  exit 2
fi

# WebKitWebDriver chooses the port of the program's inspector server by binding
# port 0 and closing it again before the program binds that port; whatever
# else binds in between leaves the program without its server, and the session
# never comes. A private network namespace gives each run a loopback of its
# own, so parallel runs cannot take each other's ports. Everything of the run
# (bus, display, driver, programs, test servers) lives inside it. A default
# route over that loopback keeps the program's network monitor reporting
# "online", as on the user's machine; nothing of a run leaves the machine.
if [[ -z "${MIVORA_E2E_IN_NETNS:-}" ]]; then
  export MIVORA_E2E_IN_NETNS=1
  if unshare --net -- ip link set lo up 2>/dev/null; then
    exec unshare --net -- bash -c 'ip link set lo up && ip route add default dev lo && exec bash "$@"' bash "${BASH_SOURCE[0]}" "$@"
  fi
  echo "run.sh: no private network namespace here (it needs CAP_SYS_ADMIN and iproute2);" \
    "parallel runs share the loopback ports" >&2
fi

# GTK programs started without a session bus spawn their own buses, which
# outlive the run; one private bus for everything avoids that.
if [[ -z "${MIVORA_E2E_IN_BUS:-}" ]]; then
  export MIVORA_E2E_IN_BUS=1
  exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi

program="$(realpath -e "$1")" || { echo "run.sh: no program at $1" >&2; exit 2; }
if [[ ! -x "$program" ]]; then
  echo "run.sh: $program is not executable" >&2
  exit 2
fi

tests=()
for file in "${@:2}"; do
  resolved="$(realpath -e "$file")" || { echo "run.sh: no test file at $file" >&2; exit 2; }
  tests+=("$resolved")
done
if [[ ${#tests[@]} -eq 0 ]]; then
  shopt -s nullglob
  tests=("$here"/*.test.mjs)
fi
if [[ ${#tests[@]} -eq 0 ]]; then
  echo "run.sh: no *.test.mjs in $here" >&2
  exit 1
fi

work="$(mktemp -d -t mivora-e2e-run.XXXXXX)"
logs="$work/logs"
mkdir -p "$logs"

# What the bus starts on demand (the accessibility bus above all) keeps its
# sockets in its runtime folder, which falls back to the shared home's cache
# without one: every run's accessibility bus would bind the same path, take it
# over from the run before, lose it when any run ends, and leave a program's
# accessibility calls waiting on another run's bus. Each run has its own.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
dbus-update-activation-environment XDG_RUNTIME_DIR="$runtime"
xvfb_pid=""
window_manager_pid=""
driver_pid=""

stop_process() {
  local pid="$1"
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  wait "$pid" 2>/dev/null || true
}

# A web view's helper processes end on their own a moment after the program
# that started them; one may still write its cache while the folder goes.
remove_work() {
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "run.sh: something still writes in $work:" >&2
  find "$work" -maxdepth 4 >&2 || true
  rm -rf "$work"
}

cleanup() {
  stop_process "$driver_pid"
  stop_process "$window_manager_pid"
  stop_process "$xvfb_pid"
  remove_work
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

print_logs() {
  local file
  for file in "$logs"/*; do
    [[ -s "$file" ]] || continue
    echo "----- ${file##*/} (last $kLogTailLines lines) -----" >&2
    tail -n "$kLogTailLines" "$file" >&2
  done
}

# The server trusts every cookie in its -auth file whatever display the entry
# names, so the cookie is set up before the display number is known. Xvfb
# writes the number down its pipe once it takes clients; the pipe closes
# instead when it fails, so the wait needs no time limit (a busy machine takes
# seconds to start it). The read end stays open while it runs.
start_xvfb() {
  local cookie display_number
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  export XAUTHORITY="$work/Xauthority"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null
  exec {xvfb_display_fd}< <(exec Xvfb -displayfd 1 -auth "$XAUTHORITY" -nolisten tcp -noreset \
    -screen 0 "$kScreenGeometry" 2>"$logs/xvfb.log")
  xvfb_pid=$!
  if ! read -r -u "$xvfb_display_fd" display_number; then
    echo "run.sh: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display_number"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
  make_test_keyboard_current
}

# The first key a test sends switches the display's keyboard to the test input
# device, and every client is told its keymap changed. A program then gives up
# its global shortcut's key grab and takes it again; a key that a test sends
# in between (xdotool's keys of one combination follow each other within
# milliseconds) reaches no grab and is lost. One key sent before any client
# connects makes that switch while nobody listens; -noreset keeps it after
# xdotool, the only client yet, disconnects.
make_test_keyboard_current() {
  if ! xdotool key shift; then
    echo "run.sh: xdotool could not send a key to the display" >&2
    return 1
  fi
}

# Minimising, raising and focus need a window manager, as on a desktop. It is
# ready once it has announced itself on the root window. xprop -spy prints
# the root's properties now and each one as it changes, a line at a time
# (asked for that one property alone, it never sees it made). The wait lasts
# while the window manager runs: between lines it only looks whether it died.
start_window_manager() {
  local announced=1 line spy_fd spy_pid status
  openbox --sm-disable >"$logs/openbox.log" 2>&1 &
  window_manager_pid=$!
  exec {spy_fd}< <(exec stdbuf -oL xprop -root -spy 2>/dev/null)
  spy_pid=$!
  while kill -0 "$window_manager_pid" 2>/dev/null; do
    status=0
    read -r -t "$kWindowManagerCheckIntervalS" -u "$spy_fd" line || status=$?
    # Above 128: no line yet; any other failure: the spy has ended.
    if (( status != 0 && status <= 128 )); then
      break
    fi
    if (( status == 0 )) && [[ "$line" == '_NET_SUPPORTING_WM_CHECK(WINDOW): window id'* ]]; then
      announced=0
      break
    fi
  done
  stop_process "$spy_pid"
  exec {spy_fd}<&-
  if [[ $announced -ne 0 ]]; then
    echo "run.sh: the window manager did not start" >&2
  fi
  return "$announced"
}

# True when process $1 holds the listening socket of TCP port $2.
listens_on() {
  local pid="$1" port="$2" inode
  local hex_port
  hex_port="$(printf '%04X' "$port")"
  for inode in $(awk -v port=":$hex_port" \
      '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' /proc/net/tcp /proc/net/tcp6); do
    if find "/proc/$pid/fd" -lname "socket:\[$inode\]" -print -quit 2>/dev/null | grep -q .; then
      return 0
    fi
  done
  return 1
}

# The driver is up once it listens on its port, however long a busy machine
# takes to start it. Another run outside a network namespace of its own may
# hold the port first: the driver then fails to bind it and exits, and the
# next attempt tries another.
wait_for_driver() {
  local port="$1"
  until listens_on "$driver_pid" "$port"; do
    if ! kill -0 "$driver_pid" 2>/dev/null; then
      return 1
    fi
    sleep "$kDriverPollIntervalS"
  done
}

start_driver() {
  local attempt port
  for ((attempt = 1; attempt <= kDriverStartAttempts; attempt++)); do
    port=$((kDriverPortFirst + SRANDOM % kDriverPortCount))
    WebKitWebDriver --port="$port" >>"$logs/webdriver.log" 2>&1 &
    driver_pid=$!
    if wait_for_driver "$port"; then
      export WEBDRIVER_URL="http://127.0.0.1:$port"
      return 0
    fi
    stop_process "$driver_pid"
    driver_pid=""
  done
  echo "run.sh: WebKitWebDriver did not answer" >&2
  return 1
}

if ! start_xvfb || ! start_window_manager || ! start_driver; then
  print_logs
  exit 1
fi

export MIVORA_PROGRAM="$program"
export MIVORA_E2E_LOG_DIR="$logs"
# Each program's home folder lands here, so a test process killed on time-out
# leaves nothing behind after cleanup.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# The driver holds one session at a time, so the files of one run go one after
# another; CTest runs each file in a run of its own, side by side.
status=0
(cd "$here" && node --test --test-concurrency=1 --test-timeout="$kTestFileTimeoutMs" \
  --test-reporter=spec "${tests[@]}") || status=$?

if [[ $status -ne 0 ]]; then
  echo "run.sh: tests failed (status $status); logs follow" >&2
  print_logs
fi
exit "$status"
