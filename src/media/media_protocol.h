// How the media server answers one request: audio and video originals of
// the four stream types, by byte ranges, to the workspace window's page only.
//
// The page's media elements cannot load a custom scheme in this web view, so
// the originals are served over HTTP on the loopback interface. A secret
// token, drawn once per process and handed only to the workspace window's
// page, leads every path and stands in for the window check: a request
// without it is answered 404 like any unknown original.
//
// The player first asks without a range and then only for "bytes=N-", and
// takes a shorter answer for the end of the file; so a request without a
// range gets the whole original (200) and a range is served through to its
// end. The body is never read here: the response names the bytes and the
// server streams them in chunks, so no request holds an original in memory.
// Bytes are served as they are stored, unverified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/media.h"

namespace mivora::media_protocol {

struct Request {
  std::string method;
  // The URL's path, without its query.
  std::string path;
  // The "range" header's value, when the request has one.
  std::optional<std::string> range;
};

// Bytes of an open original still to be sent: `length` bytes from the file's
// current position, which serve has already set.
struct Body {
  platform::files::File file;
  std::uint64_t length = 0;
};

struct Response {
  std::uint16_t status = 0;
  // Lower-case names, in the order they are sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Body> body;
};

// A response with `status`, no headers and no body.
Response empty(std::uint16_t status);

// Answers one request for `token`'s page. `media` is null until the media
// library is registered, and everything is 404 until then. Never fails:
// every problem is a status.
Response serve(const MediaStore* media, std::string_view token, const Request& request);

}  // namespace mivora::media_protocol
