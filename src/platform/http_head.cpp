/*
 * Parses an HTTP/1.x request head from raw bytes. head_length finds where the empty line ends.
 * parse splits the bytes up to there into a request line and header lines. declares_body and
 * wants_close answer questions from the parsed headers. Lines are split on "\n", and trimming
 * drops a trailing "\r", so both line endings are read.
 */
#include "platform/http_head.h"

#include <algorithm>
#include <cctype>

namespace mivora::platform::http_head {

namespace {

constexpr std::string_view kLineEnd = "\n";
constexpr std::string_view kWhitespace = " \t\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& character : result) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return result;
}

// Accepts only the token characters HTTP allows in methods and header names; an empty text is
// refused.
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char character) {
    return std::isalnum(static_cast<unsigned char>(character)) || std::string_view("!#$%&'*+-.^_`|~").find(character) !=
                                                                      std::string_view::npos;
  });
}

bool parse_request_line(std::string_view line, Head& head) {
  line = trimmed(line);
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // At least two spaces are needed; the target is everything between the first and the last, so
  // any further space inside it is refused below.
  if (first_space == std::string_view::npos || first_space == last_space) return false;
  std::string_view method = line.substr(0, first_space);
  std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = line.substr(last_space + 1);
  if (!is_token(method) || target.empty() || target.find(' ') != std::string_view::npos) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  head.method = method;
  // For the target "/a?b=1" the path is "/a".
  head.path = target.substr(0, target.find_first_of("?#"));
  head.http_1_0 = version == "HTTP/1.0";
  return true;
}

bool parse_header(std::string_view line, Head& head) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  if (!is_token(name)) return false;
  // emplace leaves an existing entry alone, so the first of repeated names wins.
  head.headers.emplace(lower(name), std::string(trimmed(line.substr(colon + 1))));
  return true;
}

std::optional<std::string_view> header(const Head& head, const std::string& name) {
  auto found = head.headers.find(name);
  if (found == head.headers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<std::size_t> head_length(std::string_view received) {
  for (std::size_t end = received.find('\n'); end != std::string_view::npos; end = received.find('\n', end + 1)) {
    std::size_t next = end + 1;
    // For "GET / HTTP/1.1\r\n\r\n", the first newline is at 15 and is followed by "\r\n", so the
    // head is 18 bytes long.
    if (next < received.size() && received[next] == '\n') return next + 1;
    if (next + 1 < received.size() && received[next] == '\r' && received[next + 1] == '\n') return next + 2;
  }
  return std::nullopt;
}

std::optional<Head> parse(std::string_view text) {
  Head head;
  std::size_t end = text.find(kLineEnd);
  if (end == std::string_view::npos || !parse_request_line(text.substr(0, end), head)) return std::nullopt;
  for (std::size_t start = end + 1; start < text.size(); start = end + 1) {
    end = text.find(kLineEnd, start);
    // Text that ends without the empty line, whether mid-line here or after a full line at the
    // loop's end, is refused.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(start, end - start);
    if (trimmed(line).empty()) return head;
    if (!parse_header(line, head)) return std::nullopt;
  }
  return std::nullopt;
}

bool declares_body(const Head& head) {
  if (header(head, "transfer-encoding")) return true;
  std::optional<std::string_view> length = header(head, "content-length");
  // A value made only of zeros, or an empty one, counts as no body: "000" gives false and "10"
  // gives true.
  return length && length->find_first_not_of('0') != std::string_view::npos;
}

bool wants_close(const Head& head) {
  // HTTP/1.0 ends the connection unless keep-alive is asked for, and HTTP/1.1 only when close is
  // asked for, with the whole value compared in lower case.
  std::string connection = lower(header(head, "connection").value_or(""));
  if (head.http_1_0) return connection != "keep-alive";
  return connection == "close";
}

}  // namespace mivora::platform::http_head
