#!/usr/bin/env bash
# Installs what building Mivora needs and is missing: Debian packages with apt,
# npm packages from the lockfiles. Safe to run again; it skips what is there.
#   scripts/setup.sh          packages to build and run the program
#   scripts/setup.sh --tests  also the packages the test suites use
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_packages=(
  g++ cmake make pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libssl-dev libicu-dev nlohmann-json3-dev
  libsqlite3-dev libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libpoppler-cpp-dev libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev libgif-dev
  libpulse-dev libcairo2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# The tests make their media and PDF fixtures with real tools.
test_packages=(xvfb xauth openbox x11-utils xdotool dbus dbus-bin webkit2gtk-driver sqlite3 ffmpeg sox espeak-ng poppler-utils qpdf pulseaudio)
minimum_node_major=20

packages=("${build_packages[@]}")
npm_folders=(playground)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=("${test_packages[@]}")
  npm_folders+=(tests/e2e)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js ${minimum_node_major} or later with npm is required to build the front end." >&2
  exit 1
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < minimum_node_major)); then
  echo "Node.js ${minimum_node_major} or later is required; this machine has $(node --version)." >&2
  exit 1
fi

for folder in "${npm_folders[@]}"; do
  # npm ci starts from scratch, so run it only when the lockfile changed.
  installed="$root/$folder/node_modules/.package-lock.json"
  if [[ ! -f "$installed" || "$root/$folder/package-lock.json" -nt "$installed" ]]; then
    (cd "$root/$folder" && npm ci --no-audit --no-fund)
  fi
done
