// Fetched pages come from anywhere: reading one as an article must never
// crash, overflow the stack or leave the limits it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/article_extract.h"
#include "capture/article_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mivora::url::Url kPage = *mivora::url::parse("https://news.example.com/story");
  const std::string html =
      mivora::article::decode_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto article = mivora::article::extract(kPage, html);
  if (article && (article.value().text.find('\r') != std::string::npos || article.value().title.empty())) {
    std::abort();
  }
  return 0;
}
