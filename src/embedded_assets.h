// The front end's build output, compiled into the program.
//
// The build generates the one definition of `embedded_assets()` from the
// front end's output folder: every file brotli-compressed, the SHA-256 source
// of every script file for the pages' script-src, and the hashes of each
// page's inline scripts. The data is immutable and may be read from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mivora {

struct EmbeddedAsset {
  std::string_view path;                 // "/index.html", "/assets/studio-1a2b3c4d.js"
  std::span<const unsigned char> brotli; // the file's bytes as one brotli stream
  std::size_t size;                      // decompressed size in bytes
};

struct PageScriptHashes {
  std::string_view page;                    // "/index.html"
  std::span<const std::string_view> hashes; // "'sha256-…'" of each inline script
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> entries;
  // One "'sha256-<base64>'" source per ".js" and ".mjs" entry.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
};

const EmbeddedAssets& embedded_assets();

}  // namespace mivora
