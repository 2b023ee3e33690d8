// Article capture and link previews: a web address becomes a readable
// article (its text and metadata) or a link card (title, site, description
// and a preview image stored in the media library). Every request goes
// through the guarded fetcher under one 12-second deadline per command; every
// size is capped, and content is picked out of the page with fixed selectors
// in a fixed order.
//
// Threads: the functions may run on several pool threads at once; they share
// only the fetcher's lookup counter and the media library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "capture/article_extract.h"
#include "capture/web_fetch.h"

namespace mivora {
class MediaStore;
}

namespace mivora::article {

inline constexpr auto kCommandDeadline = std::chrono::seconds(12);
inline constexpr std::uint64_t kArticleBodyLimit = 4'194'304;
inline constexpr std::uint64_t kPreviewBodyLimit = 1'048'576;
inline constexpr std::uint64_t kPreviewImageLimit = 1'572'864;
// {"title", "author", "publisher", "published", "url", "text"}, absent as null.
json::Value to_json(const Article& article);

struct Preview {
  std::string title;
  std::optional<std::string> site;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> image_hash;
};
// {"title", "site", "description", "imageUrl", "imageHash"}, absent as null.
json::Value to_json(const Preview& preview);

// Fetches and reads the page at `url_text` as an article.
Result<Article, std::string> snapshot(const web_fetch::Fetcher& fetcher, std::string_view url_text);
// Fetches the page at `url_text` for a link card; its preview image, when
// usable, is stored in `media`.
Result<Preview, std::string> preview(const web_fetch::Fetcher& fetcher, std::string_view url_text,
                                     const MediaStore& media);

// The preview image at `image_url`, stored; its media hash, or nothing.
std::optional<std::string> fetch_preview_image(const web_fetch::Fetcher& fetcher, url::Url image_url,
                                               web_fetch::Clock::time_point deadline, const MediaStore& media);

}  // namespace mivora::article
