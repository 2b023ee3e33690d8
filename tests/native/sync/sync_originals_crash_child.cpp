// Downloads originals from an in-process sync server into a media library in
// a loop, so the originals tests can kill it at any moment. Prints one line
// per original stored.
//   sync_originals_crash_child MEDIA-FOLDER FIRST-NUMBER
#include <iostream>
#include <span>
#include <string>

#include <mivora/media.h>

#include "media/media.h"
#include "sync/sync_api.h"
#include "sync_test_server.h"

namespace {

// Plain text is a media type up to 1 MiB; these stay just under it.
constexpr std::size_t kOriginalBytes = 1'000'000;

// A plain-text original of about 1 MB, different for every number.
std::string original(long long number) {
  std::string text = "original " + std::to_string(number) + "\n";
  while (text.size() < kOriginalBytes) {
    text += "line " + std::to_string(text.size()) + " of " + std::to_string(number) + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto media = mivora::MediaStore::create(argv[1]);
  if (!media) return 3;
  mivora::testing::SyncTestServer server;
  std::string library = server.create_library("Originals");
  auto api = mivora::sync::Api::create(server.address(), server.add_device(library));
  if (!api) return 4;
  for (long long number = std::stoll(argv[2]);; ++number) {
    std::string bytes = original(number);
    server.put_original(bytes);
    std::string hash =
        mivora::media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    auto pulled = api.value().pull_original(*media.value(), hash);
    if (!pulled || !pulled.value()) return 5;
    std::cout << hash << std::endl;
  }
}
