// The pages, scripts and files the shell serves on the app origin.
//
// Entries stay brotli-compressed in memory; `read` decompresses one into a
// new buffer. Immutable after construction, so any thread may read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_assets.h"

namespace mivora::platform {

class AssetTable {
 public:
  explicit AssetTable(const EmbeddedAssets& assets);

  bool contains(std::string_view path) const;
  // The decompressed bytes of the entry, or nothing when there is no such
  // entry or its stream is damaged.
  std::optional<std::vector<unsigned char>> read(std::string_view path) const;
  std::size_t size() const { return assets_.entries.size(); }

  const std::vector<std::string>& script_hashes() const { return script_hashes_; }
  std::vector<std::string> page_script_hashes(std::string_view page) const;

 private:
  const EmbeddedAsset* find(std::string_view path) const;

  const EmbeddedAssets& assets_;
  std::vector<std::string> script_hashes_;
};

// The Content-Type to serve a path with, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace mivora::platform
