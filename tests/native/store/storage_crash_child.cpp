// Saves the workspace at the given database path in an endless loop and
// prints each revision once it has committed, so that a test can kill the
// process at any moment and then check what the database holds. Each
// document carries its own revision under "savedAs" and a padding large
// enough that a save spans many pages.
#include <cstdio>
#include <string>

#include "store/storage.h"

namespace {

constexpr std::size_t kPaddingBytes = 256 * 1024;
constexpr int kMaterials = 200;

mivora::json::Value document_for(std::int64_t revision) {
  mivora::json::Value objects = mivora::json::Value::object();
  for (int index = 0; index < kMaterials; ++index) {
    objects["m" + std::to_string(index)] = {{"kind", "note"},
                                            {"title", "Note " + std::to_string(index)},
                                            {"body", "Saved as " + std::to_string(revision)}};
  }
  return {{"version", 1},
          {"savedAs", revision},
          {"padding", std::string(kPaddingBytes, static_cast<char>('a' + revision % 26))},
          {"objects", std::move(objects)},
          {"placements", mivora::json::Value::array()},
          {"edges", mivora::json::Value::array()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: storage_crash_child DATABASE\n");
    return 2;
  }
  auto opened = mivora::Store::open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().debug_text().c_str());
    return 1;
  }
  mivora::Store& store = *opened.value();
  auto loaded = store.load();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().debug_text().c_str());
    return 1;
  }
  std::int64_t revision = loaded.value() ? loaded.value()->revision : 0;
  while (true) {
    auto saved = store.save_document(revision, document_for(revision + 1), mivora::SaveKind::Local);
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().debug_text().c_str());
      return 1;
    }
    revision = saved.value();
    std::printf("%lld\n", static_cast<long long>(revision));
    std::fflush(stdout);
  }
}
