// Test support for the archive tests: a builder of the entries of a valid
// archive, which tests then spoil one fault at a time and lay out with the
// ZIP forge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "archive/archive_format.h"
#include "native/archive/archive_zip_forge.h"

namespace mivora::archive_test {

inline std::string digest_of(const std::string& data) {
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// What goes into a valid archive besides the document: originals by their
// bytes (named by their hash) and readable pages by number.
struct ArchiveContent {
  json::Value document;
  std::vector<std::string> originals;
  std::map<std::string, std::string> pages;  // page number → text
  std::optional<std::string> project_root;
};

// The entries of a valid archive of `content`, in the order export writes
// them; `adjust` may change the manifest before it is written, keeping the
// checksum index true to it.
inline std::vector<ForgedEntry> valid_entries(const ArchiveContent& content,
                                              const std::function<void(archive::Manifest&)>& adjust = {}) {
  std::vector<ForgedEntry> entries;
  for (const auto& [number, text] : content.pages) entries.push_back({"readable/" + number + ".md", text});
  for (const std::string& original : content.originals) entries.push_back({"blobs/" + digest_of(original), original});
  entries.push_back({std::string(archive::kDocumentName), json::serialize(content.document)});
  archive::Manifest manifest;
  const json::Value& document = content.document;
  manifest.schema_version = document.value("version", 0u);
  manifest.library_id = archive::library_id_of(document);
  manifest.exported_at_unix = 1'700'000'000;
  manifest.objects = document.contains("objects") ? document["objects"].size() : 0;
  manifest.boards = archive::board_count(document);
  manifest.project_root = content.project_root;
  for (const ForgedEntry& entry : entries) manifest.files[entry.name] = digest_of(entry.data);
  if (adjust) adjust(manifest);
  entries.push_back({std::string(archive::kManifestName), archive::manifest_text(manifest)});
  std::map<std::string, std::string> all = manifest.files;
  all[std::string(archive::kManifestName)] = digest_of(entries.back().data);
  entries.push_back({std::string(archive::kChecksumsName), archive::checksum_index(all)});
  return entries;
}

inline ForgedEntry& entry_named(std::vector<ForgedEntry>& entries, std::string_view name) {
  for (ForgedEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  std::abort();
}

}  // namespace mivora::archive_test
