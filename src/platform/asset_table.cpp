/*
 * Looks assets up by exact path in the embedded table, decompresses their brotli streams on
 * demand, and gathers script hashes, either for all pages or for one page. Each lookup is a linear
 * scan of the entries, so the first entry whose path matches wins. The table keeps a reference to
 * the assets rather than a copy, so the assets must outlive it. Only the global hash list is
 * copied into owned strings at construction.
 */
#include "platform/asset_table.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace mivora::platform {

AssetTable::AssetTable(const EmbeddedAssets& assets) : assets_(assets) {
  for (std::string_view hash : assets.script_hashes) script_hashes_.emplace_back(hash);
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  auto entry = std::find_if(assets_.entries.begin(), assets_.entries.end(),
                            [&](const EmbeddedAsset& e) { return e.path == path; });
  // The pointer goes into the embedded entries themselves, so it stays valid as long as the assets
  // do.
  return entry == assets_.entries.end() ? nullptr : &*entry;
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

std::optional<std::vector<unsigned char>> AssetTable::read(std::string_view path) const {
  const EmbeddedAsset* entry = find(path);
  if (!entry) return std::nullopt;
  // The entry's declared size sizes the buffer and also caps the decoder's output, so a stream
  // that would decode to more does not succeed.
  std::vector<unsigned char> bytes(entry->size);
  std::size_t decoded_size = bytes.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(entry->brotli.size(), entry->brotli.data(),
                                                       &decoded_size, bytes.data());
  // A stream that decodes to fewer bytes than declared is rejected as well, so a returned vector
  // always holds exactly entry->size bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->size) return std::nullopt;
  return bytes;
}

std::vector<std::string> AssetTable::page_script_hashes(std::string_view page) const {
  std::vector<std::string> hashes;
  for (const PageScriptHashes& list : assets_.page_script_hashes) {
    // Every list naming the page is merged in table order, so a page that appears twice gets both
    // lists' hashes. A page with no list gets an empty vector.
    if (list.page != page) continue;
    for (std::string_view hash : list.hashes) hashes.emplace_back(hash);
  }
  return hashes;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".md", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Extensions are matched in table order by a case-sensitive suffix test, so "app.JS" falls
  // through to the octet-stream default.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace mivora::platform
