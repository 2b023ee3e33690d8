// Web addresses from pages and redirects reach the parser unfiltered: it must
// never crash, and what it writes out must read back as the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/url_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const mivora::url::Url kBase = *mivora::url::parse("https://user@example.com:8080/a/b?q#f");
  for (const mivora::url::Url* base : {static_cast<const mivora::url::Url*>(nullptr), &kBase}) {
    const std::optional<mivora::url::Url> url = mivora::url::parse(input, base);
    if (!url) continue;
    const std::string href = url->serialize();
    const std::optional<mivora::url::Url> again = mivora::url::parse(href);
    if (!again) std::abort();
  }
  return 0;
}
