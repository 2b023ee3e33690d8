// Writes the seed corpus of the archive scan's fuzzer into the folder named
// by its argument: valid workspace and project archives, so that fuzzing
// starts past the container checks and reaches the manifest, the checksum
// index, the document and the project rule, plus each of them spoilt once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "native/archive/archive_test_support.h"

namespace {

using namespace mivora;
using archive_test::ArchiveContent;
using archive_test::digest_of;
using archive_test::entry_named;
using archive_test::forge_zip;
using archive_test::valid_entries;

ArchiveContent workspace_content() {
  const std::string original = "original bytes";
  ArchiveContent content;
  content.document = json::parse(R"({"version": 2, "libraryId": "lib", "boardId": "root", "placements": [],
    "objects": {"a": {"title": "A", "mediaHash": ")" + digest_of(original) + R"("}}})").value();
  content.originals = {original};
  content.pages = {{"0", "# A\n\n\n"}};
  return content;
}

ArchiveContent project_content() {
  ArchiveContent content;
  content.document = json::parse(R"({"version": 1, "boardId": "p", "placements": [{"objectId": "b"}],
    "objects": {"b": {"targetBoardId": "q"}},
    "boards": {"root": {"boardTitle": "", "placements": [], "edges": []}, "q": {"placements": []}}})").value();
  content.pages = {{"0", "# Untitled\n\n\n"}};
  content.project_root = "p";
  return content;
}

void write_seed(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  write_seed(folder, "workspace", forge_zip(valid_entries(workspace_content())));
  write_seed(folder, "project", forge_zip(valid_entries(project_content())));
  auto spoilt = valid_entries(workspace_content());
  entry_named(spoilt, "entities/workspace.json").data = R"({"version": 2})";
  write_seed(folder, "document-changed", forge_zip(spoilt));
  auto wrong_version = valid_entries(workspace_content(), [](archive::Manifest& manifest) {
    manifest.schema_version = 1;
  });
  write_seed(folder, "manifest-disagrees", forge_zip(wrong_version));
  return 0;
}
