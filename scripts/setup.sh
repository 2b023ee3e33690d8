#!/usr/bin/env bash
# Installs what building Mivora needs and is missing: Debian packages with apt,
# Node.js where the machine has none suitable, npm packages from the lockfiles.
# Safe to run again; it skips what is there.
#   scripts/setup.sh          packages to build and run the program
#   scripts/setup.sh --tests  also the packages the test suites use
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node_env.sh"

# ca-certificates: npm reaches its registry over TLS. lld: the build links with it.
build_packages=(
  ca-certificates g++ lld cmake make pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libssl-dev libicu-dev nlohmann-json3-dev
  libsqlite3-dev libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libpoppler-cpp-dev libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev libgif-dev
  libpulse-dev libcairo2-dev zlib1g-dev
  libcurl4-openssl-dev libsodium-dev libgumbo-dev libkeybinder-3.0-dev
  libsecret-1-dev
  libgtest-dev
)
# The web view plays audio and video through GStreamer: the program depends
# only on the base and good plug-ins, which hold no decoder for H.264 or AAC,
# so MP4, M4A and MOV recordings need the libav and bad plug-ins too.
run_packages=(gstreamer1.0-libav gstreamer1.0-plugins-bad)
# The tests make their media and PDF fixtures with real tools; clang builds
# the fuzz targets (scripts/fuzz.sh) with its fuzzer and sanitizer runtimes,
# which clang itself only recommends.
test_packages=(clang libclang-rt-dev xvfb xauth openbox x11-utils xdotool dbus dbus-bin webkit2gtk-driver sqlite3 ffmpeg sox espeak-ng poppler-utils qpdf pulseaudio)
# A word processor writes the PDFs the reader and the search are tested on, as users' PDFs are written.
test_packages+=(libreoffice-writer-nogui)
# Standard ZIP tools read our archives back in the tests and set the floor of the archive benchmark.
test_packages+=(zip unzip)
# The sync credential tests run a private, unlocked keyring on their own session bus.
test_packages+=(gnome-keyring libglib2.0-bin)
# curl sends the sync benchmark's requests for its floor.
test_packages+=(curl)
# The update test makes its release server's certificate.
test_packages+=(openssl)
# xclip holds a picture or a link on the test display's clipboard, as a program that copied one does.
test_packages+=(xclip)
# The web edition's browser tests drive headless Chromium through its driver.
test_packages+=(chromium chromium-driver)
# Only to fetch the pinned Node.js on a machine whose own is too old.
node_bootstrap_packages=(nodejs npm)

packages=("${build_packages[@]}" "${run_packages[@]}")
npm_folders=(playground)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=("${test_packages[@]}")
  npm_folders+=(tests/e2e tests/web_server tests/web_e2e)
fi

install_debian_packages() {
  local package missing=() sudo=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# The pinned Node.js (and its npm) come from the lockfile in scripts/node/, so
# their versions and checksums are fixed like every other npm package. The
# machine's own npm fetches them, with the project's folder off PATH so that
# npm ci never replaces the npm running it.
install_pinned_node() {
  local machine_path="${PATH//$mivora_node_bin:/}"
  if ! (PATH="$machine_path" && command -v npm >/dev/null); then
    install_debian_packages "${node_bootstrap_packages[@]}"
  fi
  echo "Installing the pinned Node.js into $mivora_node_folder"
  mkdir -p "$mivora_node_folder"
  cp "$root/scripts/node/package.json" "$root/scripts/node/package-lock.json" "$mivora_node_folder/"
  (cd "$mivora_node_folder" && export PATH="$machine_path" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/scripts/node/package-lock.json" "$mivora_node_folder/installed-package-lock.json"
  [[ ":$PATH:" == *":$mivora_node_bin:"* ]] || export PATH="$mivora_node_bin:$PATH"
}

pinned_node_current() {
  cmp -s "$root/scripts/node/package-lock.json" "$mivora_node_folder/installed-package-lock.json" &&
    [[ -x "$mivora_node_bin/node" ]]
}

ensure_node() {
  if [[ -d "$mivora_node_folder" ]]; then
    pinned_node_current || install_pinned_node
  elif ! mivora_node_suitable; then
    install_pinned_node
  fi
  if ! mivora_node_suitable; then
    echo "setup.sh: no usable Node.js: $(command -v node || echo none) is $(node --version 2>/dev/null || echo missing)." >&2
    exit 1
  fi
  echo "Using Node.js $(node --version) from $(command -v node)"
}

install_debian_packages "${packages[@]}"
ensure_node

# The speech recognition library's sources (whisper.cpp and ggml, built by
# our CMake): only unpacked, never built or run by npm.
installed="$root/scripts/whisper/node_modules/.package-lock.json"
if [[ ! -f "$installed" || "$root/scripts/whisper/package-lock.json" -nt "$installed" ]]; then
  (cd "$root/scripts/whisper" && npm ci --ignore-scripts --no-audit --no-fund)
fi

for folder in "${npm_folders[@]}"; do
  # npm ci starts from scratch, so run it only when the lockfile changed.
  installed="$root/$folder/node_modules/.package-lock.json"
  if [[ ! -f "$installed" || "$root/$folder/package-lock.json" -nt "$installed" ]]; then
    (cd "$root/$folder" && npm ci --no-audit --no-fund)
  fi
done
