/*
 * Turns a web address into an article or a link card and converts both to JSON. snapshot accepts
 * text/html or text/plain, caps the body, and passes HTML to extract and plain text straight to
 * bounded_article. preview reads only HTML, takes title, site and description from Open Graph meta
 * tags with fallbacks, and fetches the og:image through fetch_preview_image. Each command computes
 * one deadline, and the image fetch reuses the page's deadline, so it only gets the time the page
 * fetch left.
 */
#include "capture/article.h"

#include <mivora/json.h>
#include <mivora/media.h>

#include "capture/article_html.h"
#include "media/media.h"
#include "platform/image_check.h"

namespace mivora::article {

namespace {

using article_html::Document;

// Caps in code points, applied by meta through first_characters.
constexpr std::size_t kTitleCharacters = 160;
constexpr std::size_t kSiteCharacters = 120;
constexpr std::size_t kDescriptionCharacters = 380;
constexpr std::size_t kImageUrlCharacters = 4096;

// User-facing failure texts returned as the error.
constexpr char kInvalidArticleUrl[] = "This article URL is invalid.";
constexpr char kNotArticle[] = "The website did not return an article or plain text.";
constexpr char kInvalidLink[] = "This link is invalid.";
constexpr char kNoPreview[] = "This link has no web page preview.";

// An absent value becomes JSON null, so the key is still written.
json::Value optional_text(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

json::Value to_json(const Article& article) {
  json::Value value = json::Value::object();
  value["title"] = article.title;
  value["author"] = optional_text(article.author);
  value["publisher"] = optional_text(article.publisher);
  value["published"] = optional_text(article.published);
  value["url"] = article.url;
  value["text"] = article.text;
  return value;
}

json::Value to_json(const Preview& preview) {
  json::Value value = json::Value::object();
  value["title"] = preview.title;
  value["site"] = optional_text(preview.site);
  value["description"] = optional_text(preview.description);
  value["imageUrl"] = optional_text(preview.image_url);
  value["imageHash"] = optional_text(preview.image_hash);
  return value;
}

// Failures come in order: an unparsable URL, a failed fetch, an unsupported content type, then a
// failed bounded read.
Result<Article, std::string> snapshot(const web_fetch::Fetcher& fetcher, std::string_view url_text) {
  std::optional<url::Url> url = url::parse(url_text);
  if (!url) return err(std::string(kInvalidArticleUrl));
  const web_fetch::Clock::time_point deadline = web_fetch::Clock::now() + kCommandDeadline;
  auto response = fetcher.bounded_response(*url, "text/html, text/plain", deadline);
  if (!response) return err(response.error());
  const std::string type = response.value().content_type();
  // Only the exact strings text/html and text/plain pass.
  if (type != "text/html" && type != "text/plain") return err(std::string(kNotArticle));
  auto body = std::move(response).value().read_bounded(kArticleBodyLimit);
  if (!body) return err(body.error());
  // Invalid UTF-8 becomes replacement characters before parsing or length checks.
  const std::string text = decode_utf8(body.value());
  if (type == "text/html") return extract(*url, text);
  // Plain text has no metadata: the title is the host or "Saved article", and bounded_article
  // still rejects text that is too short.
  return bounded_article(*url, host_or(*url, "Saved article"), std::nullopt, std::nullopt, std::nullopt, text);
}

// Every failure yields nothing, so preview just leaves the image fields empty.
std::optional<std::string> fetch_preview_image(const web_fetch::Fetcher& fetcher, url::Url image_url,
                                               web_fetch::Clock::time_point deadline, const MediaStore& media) {
  auto response = fetcher.bounded_response(image_url, "image/png,image/jpeg", deadline);
  if (!response) return std::nullopt;
  const std::string type = response.value().content_type();
  if (type != "image/png" && type != "image/jpeg") return std::nullopt;
  auto body = std::move(response).value().read_bounded(kPreviewImageLimit);
  if (!body) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(body.value().data());
  const media::Bytes bytes(data, body.value().size());
  // The type detected from the bytes must equal the declared content type; a PNG served as
  // image/jpeg is refused.
  if (media::image_type(bytes) != std::optional<std::string_view>(type)) return std::nullopt;
  if (!mivora_preview_image_valid(data, bytes.size())) return std::nullopt;
  // Stored only after every check passed; the media hash is returned.
  auto stored = media.put_bytes(bytes);
  if (!stored) return std::nullopt;
  return stored.value().hash;
}

Result<Preview, std::string> preview(const web_fetch::Fetcher& fetcher, std::string_view url_text,
                                     const MediaStore& media) {
  std::optional<url::Url> url = url::parse(url_text);
  if (!url) return err(std::string(kInvalidLink));
  const web_fetch::Clock::time_point deadline = web_fetch::Clock::now() + kCommandDeadline;
  auto response = fetcher.bounded_response(*url, "text/html", deadline);
  if (!response) return err(response.error());
  // A page that is not HTML fails the whole preview instead of producing a bare card.
  if (response.value().content_type() != "text/html") return err(std::string(kNoPreview));
  auto body = std::move(response).value().read_bounded(kPreviewBodyLimit);
  if (!body) return err(body.error());
  Document document = Document::parse(decode_utf8(body.value()));

  Preview preview;
  // Title order: og:title, then the title element cut to 160 characters, then the host, then "Web
  // reference".
  if (std::optional<std::string> title = meta(document, "meta[property='og:title']", kTitleCharacters)) {
    preview.title = *title;
  } else if (std::string text = first_characters(title_element_text(document), kTitleCharacters); !text.empty()) {
    preview.title = text;
  } else {
    preview.title = host_or(*url, "Web reference");
  }
  std::optional<std::string> candidate;
  if (std::optional<std::string> image = meta(document, "meta[property='og:image']", kImageUrlCharacters)) {
    std::optional<url::Url> resolved = url::parse(*image, &*url);
    if (resolved && (resolved->scheme == "http" || resolved->scheme == "https") && resolved->username.empty() &&
        resolved->password.empty()) {
      candidate = resolved->serialize();
    }
  }
  preview.site = meta(document, "meta[property='og:site_name']", kSiteCharacters);
  preview.description = meta(document, "meta[property='og:description']", kDescriptionCharacters);
  // Falls back to the plain description tag when og:description is absent or empty.
  if (!preview.description) preview.description = meta(document, "meta[name='description']", kDescriptionCharacters);
  if (candidate) {
    // The serialized candidate is parsed again to get the Url value the fetch takes.
    if (std::optional<url::Url> image_url = url::parse(*candidate)) {
      if (std::optional<std::string> hash = fetch_preview_image(fetcher, *image_url, deadline, media)) {
        // Both image fields are set together and only when the image was stored, so a card never
        // names an image it lacks.
        preview.image_url = candidate;
        preview.image_hash = hash;
      }
    }
  }
  return ok(std::move(preview));
}

}  // namespace mivora::article
