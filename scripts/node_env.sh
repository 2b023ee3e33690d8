# Sourced by the other scripts: puts the project's own Node.js (installed by
# setup.sh where the machine has no suitable one) first on PATH, so that every
# node, npm and npx of the build and the tests is that one.
#
# Expects $root, the repository folder.

mivora_node_folder="$root/.node"
mivora_node_bin="$mivora_node_folder/node_modules/.bin"

if [[ -x "$mivora_node_bin/node" && ":$PATH:" != *":$mivora_node_bin:"* ]]; then
  export PATH="$mivora_node_bin:$PATH"
fi

# The front end's tools (Vite, Vitest, jsdom) support Node 20 from 20.19,
# 22 from 22.12, and every line from 24; the odd lines in between lack
# what they need.
mivora_node_version_supported() {
  local version="$1" major minor
  [[ "$version" =~ ^v?([0-9]+)\.([0-9]+)\.[0-9]+ ]] || return 1
  major=$((10#${BASH_REMATCH[1]}))
  minor=$((10#${BASH_REMATCH[2]}))
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major >= 24))
}

mivora_node_suitable() {
  command -v node >/dev/null && command -v npm >/dev/null &&
    mivora_node_version_supported "$(node --version 2>/dev/null)"
}
