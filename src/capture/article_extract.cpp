/*
 * Provides the text rules shared by article and preview capture, plus HTML-to-article extraction.
 * extract reads metadata from meta tags, strips non-content elements, then collect_blocks gathers
 * deduplicated block text from article, main or body. bounded_article rejects too little text and
 * caps each field. Character counts here are code points found by skipping continuation bytes, and
 * first_characters cuts only at code-point boundaries. decode_utf8 turns bytes into valid UTF-8,
 * so later steps can rely on it.
 */
#include "capture/article_extract.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <mivora/text.h>

#include "capture/article_html.h"

namespace mivora::article {

namespace {

using article_html::Document;
using article_html::selectors;

// Caps used by bounded_article; the title cap also limits author and publisher.
constexpr std::size_t kExtractedTitleCharacters = 160;
constexpr std::size_t kPublishedCharacters = 64;
// A block longer than this many bytes shows the container holds the article.
constexpr std::size_t kShortBlockBytes = 44;

constexpr char kNoText[] = "No readable article text was found. You can paste a copy into this source.";

// The Unicode White_Space code points; zero-width characters such as U+200B are not among them.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The white space at the start or end of valid UTF-8, in bytes.
std::size_t leading_space(std::string_view text) {
  // Stops at the first code point that is not white space or cannot be decoded.
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<text::CodePoint> point = text::decode_first(text.substr(at));
    if (!point || !is_white_space(point->value)) break;
    at += point->byte_length;
  }
  return at;
}

std::string_view trim(std::string_view text) {
  text.remove_prefix(leading_space(text));
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<text::CodePoint> point = text::decode_first(text.substr(at));
    const std::size_t length = point ? point->byte_length : 1;
    at += length;
    if (!point || !is_white_space(point->value)) end = at;
  }
  return text.substr(0, end);
}

// Counts every byte that is not a 10xxxxxx continuation byte, so the two-byte "é" counts once.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}




// CRLF and a lone CR both become LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string lf_only(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The readable blocks of the first container that holds a block longer than
// a caption, taking blocks from the earlier containers along the way.
std::string collect_blocks(const Document& document) {
  std::vector<std::string> blocks;
  // Identical block text is kept once across all containers, so a paragraph found again under main
  // after article is not repeated.
  std::unordered_set<std::string> seen;
  std::size_t total = 0;
  const article_html::SelectorList block_selector = selectors("h1,h2,h3,p,li,blockquote,pre");
  // Containers are tried in this order and blocks accumulate across them; the loop stops after the
  // first container once any block collected so far is long.
  for (const char* container_selector : {"article", "main", "body"}) {
    std::optional<article_html::Node> container = document.first(selectors(container_selector));
    if (!container) continue;
    for (article_html::Node block : document.all(block_selector, *container)) {
      std::string text = clean(document.text_content(block));
      if (text.empty() || !seen.insert(text).second) continue;
      // The added 2 counts the "\n\n" separator; once the running total passes kMaxArticleText,
      // the rest of this container is skipped.
      total += character_count(text) + 2;
      if (total > kMaxArticleText) break;
      blocks.push_back(std::move(text));
    }
    // This compares sizes in bytes: a block of 45 bytes counts as long.
    if (std::any_of(blocks.begin(), blocks.end(),
                    [](const std::string& block) { return block.size() > kShortBlockBytes; })) {
      break;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) joined += "\n\n";
    joined += blocks[i];
  }
  return joined;
}

}  // namespace

// Runs of white space collapse into one space, leading and trailing white space are dropped, and
// undecodable bytes are copied one at a time; " a \t b " becomes "a b".
std::string clean(std::string_view text) {
  std::string out;
  bool pending_space = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<text::CodePoint> point = text::decode_first(text.substr(at));
    const std::size_t length = point ? point->byte_length : 1;
    if (point && is_white_space(point->value)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// Steps past a lead byte and its continuation bytes per character; "héllo" with count 2 gives
// "hé", and count 0 gives "".
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  std::size_t taken = 0;
  while (at < text.size() && taken < count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++taken;
  }
  return std::string(text.substr(0, at));
}

std::string decode_utf8(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (std::optional<text::CodePoint> point = text::decode_first(bytes.substr(at))) {
      out.append(bytes.substr(at, point->byte_length));
      at += point->byte_length;
      continue;
    }
    // One replacement for the longest start of a valid sequence (or one byte).
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // Expected length from the lead byte; C0, C1, F5 to FF and stray continuation bytes count as
    // one byte.
    std::size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xC2 && lead <= 0xDF                                 ? 2
                                                                                           : 1;
    std::size_t taken = 1;
    while (taken < expected && at + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[at + taken]);
      unsigned char low = 0x80, high = 0xBF;
      // Second-byte limits exclude overlong forms, surrogates and code points above U+10FFFF. For
      // example, E0 80 stops at E0 because 80 is below A0, so it gives two replacements; F0 9F 98
      // followed by 'x' gives one replacement, then 'x'.
      if (taken == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      }
      if (next < low || next > high) break;
      ++taken;
    }
    out.append(kReplacement);
    at += taken;
  }
  return out;
}

Result<Article, std::string> bounded_article(const url::Url& final_url, std::string_view title,
                                             std::optional<std::string> author,
                                             std::optional<std::string> publisher,
                                             std::optional<std::string> published, std::string_view text) {
  // Too little text fails first, counted in code points after trimming.
  if (character_count(trim(text)) < kMinArticleText) return err(std::string(kNoText));
  Article article;
  const std::string_view trimmed_title = trim(title);
  article.title = !trimmed_title.empty() ? first_characters(trimmed_title, kExtractedTitleCharacters)
                                         : host_or(final_url, "Saved article");
  if (author) article.author = first_characters(*author, kExtractedTitleCharacters);
  if (publisher) article.publisher = first_characters(*publisher, kExtractedTitleCharacters);
  if (published) article.published = first_characters(*published, kPublishedCharacters);
  article.url = final_url.serialize();
  // The text is capped before line endings change; turning CRLF into LF only shortens it.
  article.text = lf_only(first_characters(text, kMaxArticleText));
  return ok(std::move(article));
}

Result<Article, std::string> extract(const url::Url& final_url, std::string_view html) {
  Document document = Document::parse(html);
  // No caps at this stage; bounded_article caps every field later.
  std::string title = meta(document, "meta[property='og:title']", std::string::npos).value_or(std::string());
  if (title.empty()) title = title_element_text(document);
  std::optional<std::string> author = meta(document, "meta[name='author']", std::string::npos);
  std::optional<std::string> publisher = meta(document, "meta[property='og:site_name']", std::string::npos);
  std::optional<std::string> published =
      meta(document, "meta[property='article:published_time']", std::string::npos);
  // Elements whose text should not count as article text are removed before the blocks are
  // collected.
  document.remove(selectors(
      "script, style, template, noscript, nav, footer, aside, form, [hidden], [aria-hidden='true']"));
  const std::string text = collect_blocks(document);
  return bounded_article(final_url, title, std::move(author), std::move(publisher), std::move(published), text);
}

std::string host_or(const url::Url& url, const char* fallback) {
  std::string host = url.host_text();
  return host.empty() ? fallback : host;
}

// Only the first matching element is used; when it lacks content, later matches are not tried, and
// content that cleans to nothing counts as absent.
std::optional<std::string> meta(const Document& document, const char* selector, std::size_t limit) {
  std::optional<article_html::Node> element = document.first(selectors(selector));
  if (!element) return std::nullopt;
  std::optional<std::string> content = document.attribute(*element, "content");
  if (!content) return std::nullopt;
  std::string cleaned = first_characters(clean(*content), limit);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// The cleaned text of the first title element, or empty when there is none.
std::string title_element_text(const Document& document) {
  std::optional<article_html::Node> title = document.first(selectors("title"));
  return title ? clean(document.text_content(*title)) : std::string();
}

}  // namespace mivora::article
