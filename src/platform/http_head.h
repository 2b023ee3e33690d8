// The head of one HTTP/1.x request (its request line and headers), read
// from bytes as they arrive. The path is kept exactly as sent: nothing is
// percent-decoded or normalised, so a name the server compares is the name
// the client wrote.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mivora::platform::http_head {

struct Head {
  std::string method;
  // The request target up to its query or fragment, as sent.
  std::string path;
  // Header names in lower case; the first of repeated names counts.
  std::map<std::string, std::string> headers;
  bool http_1_0 = false;
};

// Where the head in `received` ends (the byte after its empty line), or none
// while its empty line has not arrived.
std::optional<std::size_t> head_length(std::string_view received);

// The head of `text` (bytes up to and including its empty line); none when
// it is no well-formed HTTP/1.0 or 1.1 request head.
std::optional<Head> parse(std::string_view text);

// Whether a body follows the head: a declared length above zero or any
// transfer coding.
bool declares_body(const Head& head);

// Whether the client asked for the connection to end after this answer.
bool wants_close(const Head& head);

}  // namespace mivora::platform::http_head
