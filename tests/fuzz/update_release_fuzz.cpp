// Feeds arbitrary bytes to what the updater reads from the release server:
// the manifest, and the signature file it carries, checked against a fixed
// key. Both must refuse malformed input cleanly, never crash or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "updates/update_signature.h"
#include "updates/updater.h"

namespace {

// Base64 of a public-key file with an arbitrary key; no signature in the
// inputs can be valid for it, which is fine: the parsers are the target.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkRDOTY0RjBBRkI1NzVGOQpSV1Q1ZGJXdjhHVEpiWEtSaitzVnVQ"
    "SG1sQ2hPMjhsRWZMSTViMHROMUdGWno1cFo1RzdQbDVnTQo=";
constexpr std::uint8_t kFile[] = {'m', 'i', 'v', 'o', 'r', 'a'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace update_signature = mivora::update_signature;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mivora::updater::parse_manifest(text);
  static const auto key = update_signature::parse_public_key(kPublicKey);
  if (!key) return 0;
  (void)update_signature::verify(std::span(kFile), text, key.value(), "0.2.0");
  (void)update_signature::signature_file_from_base64(text);
  return 0;
}
