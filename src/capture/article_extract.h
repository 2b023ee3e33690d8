// Reading an article out of a fetched page: metadata from fixed selectors,
// the readable blocks of the first container that holds real paragraphs, and
// the limits and fallbacks every article gets. Pure functions over text; the
// page comes from anywhere, so every size is capped while it is collected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/result.h>

#include "capture/url_parse.h"

namespace mivora::article_html {
class Document;
}

namespace mivora::article {

inline constexpr std::size_t kMaxArticleText = 500'000;
inline constexpr std::size_t kMinArticleText = 45;

struct Article {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> publisher;
  std::optional<std::string> published;
  std::string url;
  std::string text;
};

// Reads an article out of a fetched HTML page.
Result<Article, std::string> extract(const url::Url& final_url, std::string_view html);
// Applies the article's limits and fallbacks.
Result<Article, std::string> bounded_article(const url::Url& final_url, std::string_view title,
                                             std::optional<std::string> author,
                                             std::optional<std::string> publisher,
                                             std::optional<std::string> published, std::string_view text);

// Every run of Unicode white space as one space, none at either end.
std::string clean(std::string_view text);
// The first `count` characters (Unicode scalar values) of valid UTF-8.
std::string first_characters(std::string_view text, std::size_t count);
// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_utf8(std::string_view bytes);
// The host name of the address, or `fallback` when it has none.
std::string host_or(const url::Url& url, const char* fallback);
// The cleaned "content" of the first element matching `selector`, cut to
// `limit` characters; nothing when there is no such element or attribute or
// the result is empty.
std::optional<std::string> meta(const article_html::Document& document, const char* selector,
                                std::size_t limit);
// The cleaned text of the first "title" element; empty when there is none.
std::string title_element_text(const article_html::Document& document);

}  // namespace mivora::article
