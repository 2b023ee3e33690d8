/*
 * Answers one media request. The path must begin with the page's token, the method must be GET or
 * HEAD, and the hash after the token must open an original that has a stream type. HEAD gets
 * headers only. GET gets either the whole file or one parsed range; with_body seeks the opened
 * file to the first byte and hands it on unread, sized by content-length.
 */
#include "media/media_protocol.h"

#include <openssl/crypto.h>

#include "media/media_range.h"

namespace mivora::media_protocol {

namespace {

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kPartialContent = 206;
constexpr std::uint16_t kNotFound = 404;
constexpr std::uint16_t kMethodNotAllowed = 405;
constexpr std::uint16_t kRangeNotSatisfiable = 416;
constexpr std::uint16_t kServerError = 500;

// The hash that follows "/<token>/" in the path, or none when the token is
// not there. The comparison takes the same time wherever the texts differ,
// so the token cannot be guessed a character at a time.
std::optional<std::string_view> hash_after_token(std::string_view path, std::string_view token) {
  // The size check keeps index token.size() + 1 inside the path. With token "abc", "/abc/f00"
  // yields "f00", "/abc/" yields an empty hash, and "/abcd/x" fails the slash test.
  if (token.empty() || path.size() < token.size() + 2 || path.front() != '/') return std::nullopt;
  std::string_view given = path.substr(1, token.size());
  if (CRYPTO_memcmp(given.data(), token.data(), token.size()) != 0) return std::nullopt;
  if (path[token.size() + 1] != '/') return std::nullopt;
  return path.substr(token.size() + 2);
}

void add_common_headers(Response& response, std::string_view mime) {
  response.headers = {
      {"content-type", std::string(mime)},
      {"access-control-allow-origin", "*"},
      {"accept-ranges", "bytes"},
      {"cache-control", "no-store"},
  };
}

Response with_body(Response response, Original original, media_range::ByteRange range) {
  if (!original.file.seek(range.first)) return empty(kServerError);
  response.headers.emplace_back("content-length", std::to_string(range.length()));
  response.body = Body{std::move(original.file), range.length()};
  return response;
}

}  // namespace

Response empty(std::uint16_t status) { return Response{status, {}, std::nullopt}; }

Response serve(const MediaStore* media, std::string_view token, const Request& request) {
  std::optional<std::string_view> hash = hash_after_token(request.path, token);
  // The token is checked before the method, so a request without it is 404 whatever its method.
  if (!media || !hash) return empty(kNotFound);
  if (request.method != "GET" && request.method != "HEAD") return empty(kMethodNotAllowed);
  auto opened = media->open(*hash);
  // An original without a stream type is answered exactly as if it were absent.
  if (!opened || !opened.value().stream_mime) return empty(kNotFound);
  Original original = std::move(opened).value();
  Response response{};
  add_common_headers(response, *original.stream_mime);
  const std::uint64_t size = original.size;
  if (request.method == "HEAD") {
    response.status = kOk;
    response.headers.emplace_back("content-length", std::to_string(size));
    return response;
  }
  if (!request.range) {
    response.status = kOk;
    return with_body(std::move(response), std::move(original), {0, size - 1});
  }
  std::optional<media_range::ByteRange> range = media_range::parse(*request.range, size);
  if (!range) {
    response.status = kRangeNotSatisfiable;
    response.headers.emplace_back("content-range", "bytes */" + std::to_string(size));
    return response;
  }
  response.status = kPartialContent;
  // For example, "bytes=100-" on 1000 bytes gives "bytes 100-999/1000" and a 900-byte body.
  response.headers.emplace_back("content-range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->last) + "/" + std::to_string(size));
  return with_body(std::move(response), std::move(original), *range);
}

}  // namespace mivora::media_protocol
