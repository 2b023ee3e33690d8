#!/usr/bin/env bash
# Proves that the README's two commands do all the set-up on a fresh Debian 12
# that has nothing but git: makes a bookworm root file system with debootstrap
# in .fresh-debian/ (git ignores it), installs git there, clones this
# repository's committed HEAD into it, and runs
#   1. scripts/run.sh, on a virtual display, until the program's window shows
#      (within a bound), then stops it;
#   2. .ci/run (CI's own command: scripts/test.sh with CI=true, fuzzing
#      included), to its end; test.sh prints the time of each phase.
# The display and the session bus for step 1 run on this machine: the root
# file system shares its network namespace, so it reaches them through
# abstract sockets and gets nothing installed for them.
#
# Slow (a full package install, build and test run) and needs root, so CI
# does not run it.
#   sudo bash scripts/check_fresh_debian.sh [--keep-root]
# --keep-root reuses the root file system of an earlier check (no longer
# fresh: what that check installed stays) and clones the repository anew.
# Environment: MIVORA_CHECK_RUN_BOUND_S (default 5400), the bound for step 1
# from the start of run.sh (its set-up and build included) to the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

readonly kSuite=bookworm
readonly kWindowTitle=Dovanel
readonly kRunBoundS="${MIVORA_CHECK_RUN_BOUND_S:-5400}"
readonly kPollIntervalS=2
readonly kStopGraceS=10
readonly kScreenGeometry=1280x1024x24
readonly kCleanPath=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

check_dir="$root/.fresh-debian"
rootfs="$check_dir/rootfs"
keep_root=false
[[ "${1:-}" == --keep-root ]] && keep_root=true
host_work=""
xvfb_pid=""
bus_pid=""
run_pid=""

log() { echo "== $*"; }

if [[ $(id -u) -ne 0 ]]; then
  echo "check_fresh_debian.sh: run as root (debootstrap and chroot need it)" >&2
  exit 2
fi

install_host_tools() {
  local tools=(debootstrap xvfb xauth x11-utils dbus-daemon) missing=() tool
  for tool in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$tool" 2>/dev/null | grep -q 'install ok installed' || missing+=("$tool")
  done
  ((${#missing[@]})) || return 0
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Everything mounted under the root file system, deepest first.
unmount_all() {
  local mount
  [[ -d "$rootfs" ]] || return 0
  while read -r mount; do
    umount -l "$mount" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | grep -F "$rootfs/" | sort -r)
}

# The program is the group's leader (run.sh ends in exec): it is asked to end
# first, so that it takes its web processes down itself; whatever of the group
# is left after the grace period is killed.
stop_group() {
  local pid="$1" waited=0
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null && ((waited < kStopGraceS)); do
    sleep 1
    waited=$((waited + 1))
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_group "$run_pid"
  [[ -z "$bus_pid" ]] || kill "$bus_pid" 2>/dev/null || true
  [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null || true
  unmount_all
  [[ -z "$host_work" ]] || rm -rf "$host_work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The same package source this machine uses, so the check reaches what a
# developer here reaches.
host_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk -v suite="$kSuite" '$2 == suite { print $1; exit }'
}

make_rootfs() {
  unmount_all
  rm -rf --one-file-system "$check_dir"
  mkdir -p "$check_dir"
  log "debootstrap $kSuite into $rootfs"
  debootstrap "$kSuite" "$rootfs" $(host_mirror) >"$check_dir/debootstrap.log" 2>&1 || {
    tail -n 50 "$check_dir/debootstrap.log" >&2
    return 1
  }
  # The machine's package sources and the Acquire settings they need.
  rm -f "$rootfs/etc/apt/sources.list"
  find /etc/apt -maxdepth 1 -name sources.list -exec cp {} "$rootfs/etc/apt/" \;
  find /etc/apt/sources.list.d -maxdepth 1 \( -name '*.list' -o -name '*.sources' \) \
    -exec cp {} "$rootfs/etc/apt/sources.list.d/" \;
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' \
    >"$rootfs/etc/apt/apt.conf.d/00machine" || true
  cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
  [[ -s "$rootfs/etc/hosts" ]] || cp /etc/hosts "$rootfs/etc/hosts"
}

# A machine that reaches the registries through a TLS-inspecting proxy trusts
# the proxy's certificate locally; the root file system gets the same trust,
# which Debian's ca-certificates (installed by setup.sh) adds to its bundle.
copy_local_trust() {
  local certificates=(/usr/local/share/ca-certificates/*.crt)
  [[ -e "${certificates[0]}" ]] || return 0
  mkdir -p "$rootfs/usr/local/share/ca-certificates"
  cp "${certificates[@]}" "$rootfs/usr/local/share/ca-certificates/"
  if [[ -x "$rootfs/usr/sbin/update-ca-certificates" ]]; then
    chroot "$rootfs" /usr/sbin/update-ca-certificates >/dev/null
  fi
}

mount_system() {
  mount -t proc proc "$rootfs/proc"
  mount --rbind /sys "$rootfs/sys"
  mount --rbind /dev "$rootfs/dev"
}

# The environment of a fresh root login, plus the machine's choice of
# certificate bundle for Node.js where it has one.
root_environment=(HOME=/root PATH="$kCleanPath" LANG=C.UTF-8 TERM=dumb)
[[ -z "${NODE_EXTRA_CA_CERTS:-}" ]] || root_environment+=(NODE_EXTRA_CA_CERTS="$NODE_EXTRA_CA_CERTS")

in_root() {
  chroot "$rootfs" env -i "${root_environment[@]}" "$@"
}

install_git_and_clone() {
  log "installing git, nothing else"
  in_root bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git'
  rm -rf "$rootfs/root/mivora" "$rootfs/root/mivora.bundle"
  git -C "$root" bundle create "$rootfs/root/mivora.bundle" HEAD
  in_root git clone -q /root/mivora.bundle /root/mivora
  log "cloned $(git -C "$root" rev-parse --short HEAD)"
}

start_display_and_bus() {
  local cookie display_number
  host_work="$(mktemp -d -t mivora-fresh-check.XXXXXX)"
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  : >"$host_work/Xauthority"
  : >"$host_work/display"
  xauth -q -f "$host_work/Xauthority" add :0 . "$cookie"
  # -noreset: the window polls below connect and leave; without it each
  # departure of the last client resets the server, and a program connecting
  # during a reset finds no display.
  Xvfb -displayfd 3 -auth "$host_work/Xauthority" -nolisten tcp -noreset -screen 0 "$kScreenGeometry" \
    3>"$host_work/display" 2>"$host_work/xvfb.log" &
  xvfb_pid=$!
  local polls=0
  until read -r display_number <"$host_work/display"; do
    ((polls++ < 100)) && kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  display=":$display_number"
  xauth -q -f "$host_work/Xauthority" add "$display" . "$cookie"
  cp "$host_work/Xauthority" "$rootfs/root/.Xauthority"

  bus_address="unix:abstract=/tmp/mivora-fresh-check-$$"
  dbus-daemon --session --nofork --address="$bus_address" --print-address=3 \
    3>"$host_work/bus" 2>"$host_work/bus.log" &
  bus_pid=$!
  polls=0
  until [[ -s "$host_work/bus" ]]; do
    ((polls++ < 100)) && kill -0 "$bus_pid" 2>/dev/null || { echo "dbus-daemon did not start" >&2; return 1; }
    sleep 0.1
  done
  bus_address="$(head -n 1 "$host_work/bus")"
}

window_shown() {
  DISPLAY="$display" XAUTHORITY="$host_work/Xauthority" xwininfo -root -tree 2>/dev/null |
    grep -q "\"$kWindowTitle\""
}

check_run_command() {
  local deadline
  start_display_and_bus
  log "run.sh on $display, bound ${kRunBoundS}s to the window"
  setsid chroot "$rootfs" env -i "${root_environment[@]}" \
    DISPLAY="$display" XAUTHORITY=/root/.Xauthority DBUS_SESSION_BUS_ADDRESS="$bus_address" \
    bash -c 'cd /root/mivora && exec bash scripts/run.sh' >"$check_dir/run.log" 2>&1 &
  run_pid=$!
  deadline=$((SECONDS + kRunBoundS))
  until window_shown; do
    if ! kill -0 "$run_pid" 2>/dev/null; then
      echo "run.sh ended before its window showed; its output:" >&2
      tail -n 80 "$check_dir/run.log" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "no \"$kWindowTitle\" window within ${kRunBoundS}s; run.sh output:" >&2
      tail -n 80 "$check_dir/run.log" >&2
      return 1
    fi
    sleep "$kPollIntervalS"
  done
  log "run.sh showed the \"$kWindowTitle\" window"
  stop_group "$run_pid"
  run_pid=""
}

check_test_command() {
  local started=$SECONDS status=0
  log ".ci/run"
  in_root bash -c 'cd /root/mivora && bash .ci/run' >"$check_dir/test.log" 2>&1 || status=$?
  grep -E '^== phase |tests passed|tests failed' "$check_dir/test.log" || true
  log ".ci/run ended with status $status after $((SECONDS - started)) s"
  if ((status != 0)); then
    tail -n 80 "$check_dir/test.log" >&2
    return "$status"
  fi
}

install_host_tools
if [[ $keep_root == true && -x "$rootfs/usr/bin/apt-get" ]]; then
  unmount_all
  log "reusing $rootfs"
else
  make_rootfs
fi
copy_local_trust
mount_system
install_git_and_clone
check_run_command
check_test_command
log "both commands passed on a fresh Debian 12"
