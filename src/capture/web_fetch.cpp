/*
 * Fetches a web page for the capture code over HTTP or HTTPS, but only after every address its
 * host name resolves to has passed an address policy, and it then makes libcurl connect to those
 * addresses alone. `Fetcher::bounded_response` checks the URL, resolves it on a detached thread
 * with a shared cap on lookups in flight, sends one request, and follows redirects itself so each
 * hop is checked again. `request` drives a `Transfer` through a libcurl multi handle until the
 * response head has arrived, holding the body back. The `Transfer` then lives inside the returned
 * `Response`, and `read_bounded` resumes it to read the body under a byte limit.
 */
#include "capture/web_fetch.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <curl/curl.h>

namespace mivora::web_fetch {

namespace {

// The lookup wait applies even when the overall deadline is later; the connect wait is also capped
// by the time left for the request.
constexpr auto kLookupWait = std::chrono::seconds(4);
constexpr auto kConnectWait = std::chrono::seconds(5);

// These texts are the error values handed back to callers, so they stay short and readable.
constexpr char kTimedOut[] = "The page request timed out.";
constexpr char kNotPublicUrl[] = "Use a public HTTP(S) article URL.";
constexpr char kNotPublicHost[] = "Use the article's public hostname.";
constexpr char kUnsupportedProtocol[] = "Unsupported article protocol.";
constexpr char kResolverBusy[] = "The hostname resolver is busy.";
constexpr char kResolverNotStarted[] = "The hostname resolver could not start.";
constexpr char kLookupTimedOut[] = "The hostname lookup timed out.";
constexpr char kNotResolved[] = "The article hostname could not be resolved.";
constexpr char kNotPublicAddress[] = "The URL does not resolve to a public article host.";
constexpr char kReaderNotStarted[] = "The reader could not start.";
constexpr char kNotFetched[] = "The page could not be fetched.";
constexpr char kIncompleteRedirect[] = "The website returned an incomplete redirect.";
constexpr char kInvalidRedirect[] = "The website returned an invalid redirect.";
constexpr char kTooManyRedirects[] = "The page redirects too many times.";
constexpr char kOverLimit[] = "The page exceeds the download limit.";
constexpr char kInterrupted[] = "The download was interrupted.";

// True when every byte is a tab or printable ASCII (32 to 126); an empty value passes. Header
// values with control characters or non-ASCII bytes are refused wherever this is used.
bool visible_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

// Case-insensitive ASCII comparison for header names; lengths must match first, so "Location"
// matches "location" but not "Location ".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Copies the address bytes and turns the port from network order into host order. Families other
// than IPv4 and IPv6 give nothing, so callers skip them.
std::optional<Address> from_sockaddr(const sockaddr* address) {
  Address out;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(out.bytes.data(), &v4->sin_addr, 4);
    out.port = ntohs(v4->sin_port);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    out.ipv6 = true;
    std::memcpy(out.bytes.data(), &v6->sin6_addr, 16);
    out.port = ntohs(v6->sin6_port);
    return out;
  }
  return std::nullopt;
}

// The one message a lookup thread hands to the fetch waiting for it.
struct LookupChannel {
  // `result` stays empty until the lookup thread writes it, so an empty value after the wait means
  // the wait timed out.
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Result<std::vector<Address>, std::string>> result;
  // Set in the same locked step as `result`; it is the predicate the waiter checks, which guards
  // against spurious wakeups.
  bool sender_gone = false;
};

void init_curl_once() {
  static std::once_flag once;
  // libcurl's global setup must run once before any handle is made, and it is not safe to run from
  // several threads at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One request's libcurl state, driven step by step through a multi handle so
// that the head can be returned before the body is read.
struct Transfer {
  // Every handle and list below is freed by the destructor, including when `request` returns early
  // after a failure.
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* request_headers = nullptr;
  curl_slist* resolve = nullptr;
  curl_slist* connect_to = nullptr;
  // The only destinations `on_open_socket` lets libcurl connect to.
  std::vector<Address> vetted;

  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set only once the blank line after a final (200 or above) status line is seen.
  bool head_done = false;

  // Until set, `on_body` pauses the transfer, so no body bytes are stored.
  bool reading = false;
  std::uint64_t limit = 0;
  std::string body;
  // Tells a stop caused by the limit apart from other write errors, which libcurl reports with the
  // same outcome.
  bool over_limit = false;

  bool finished = false;
  CURLcode outcome = CURLE_OK;

  ~Transfer() {
    // The easy handle must leave the multi handle before either is cleaned up.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(request_headers);
    curl_slist_free_all(resolve);
    curl_slist_free_all(connect_to);
  }

  // Runs the transfer until `done()` holds or it ends.
  template <typename Done>
  void drive(Done done) {
    while (!finished && !done()) {
      int running = 0;
      // A failure of the multi handle itself ends the transfer as a receive error, because no
      // per-transfer result is available.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        finished = true;
        outcome = CURLE_RECV_ERROR;
        return;
      }
      int queued = 0;
      // Drains every queued message; only a done message ends the transfer and records its result.
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished = true;
          outcome = message->data.result;
        }
      }
      // Checked again before polling, so a condition met by this step returns without waiting up
      // to a second.
      if (finished || done()) return;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    // The status is read from the three characters after the first space: "HTTP/1.1 301 Moved"
    // gives 301. A line with no space gives 0, which never marks the head done.
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim response's headers are forgotten.
      transfer.headers.clear();
      const std::size_t space = line.find(' ');
      transfer.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return length;
    }
    if (line == "\r\n" || line == "\n") {
      // A blank line after an interim response such as 100 leaves `head_done` false, so driving
      // goes on to the final head.
      if (transfer.status >= 200) transfer.head_done = true;
      return length;
    }
    const std::size_t colon = line.find(':');
    // Leading spaces and tabs and the line ending are removed from the value; trailing spaces
    // stay. Lines with no colon are ignored.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      transfer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The head is handed back first; the body waits in libcurl until read.
    if (!transfer.reading) return CURL_WRITEFUNC_PAUSE;
    // The check runs before appending, so a chunk that would cross the limit is refused whole: 90
    // stored plus 20 arriving against a limit of 100 stops the transfer.
    if (transfer.body.size() + length > transfer.limit) {
      transfer.over_limit = true;
      // Returning less than `length` makes libcurl abort the transfer with a write error.
      return 0;
    }
    transfer.body.append(data, length);
    return length;
  }

  static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::optional<Address> target = from_sockaddr(&address->addr);
    // A socket is opened only for a destination found in `vetted`; anything else gets a bad
    // socket, so the connection attempt fails.
    if (!target || std::find(transfer.vetted.begin(), transfer.vetted.end(), *target) == transfer.vetted.end()) {
      return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
  }
};

Address Address::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  Address address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  address.port = port;
  return address;
}

std::optional<Address> Address::from_text(std::string_view text, std::uint16_t port) {
  const std::string copy(text);
  Address address;
  address.port = port;
  // IPv4 text is tried first; the IPv6 flag is set only after that fails.
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) return address;
  address.ipv6 = true;
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::string Address::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  // The buffer starts zeroed, so a failed conversion yields an empty string.
  inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

bool is_public(const Address& address) {
  const auto& b = address.bytes;
  if (!address.ipv6) {
    const unsigned a0 = b[0], a1 = b[1], a2 = b[2];
    if (a0 == 0 || a0 == 10 || a0 == 127 || a0 >= 224) return false;
    if (a0 == 100 && a1 >= 64 && a1 <= 127) return false;
    if (a0 == 169 && a1 == 254) return false;
    if (a0 == 172 && a1 >= 16 && a1 <= 31) return false;
    if (a0 == 192 && a1 == 0 && (a2 == 0 || a2 == 2)) return false;
    if (a0 == 192 && a1 == 168) return false;
    if (a0 == 198 && (a1 == 18 || a1 == 19)) return false;
    if (a0 == 198 && a1 == 51 && a2 == 100) return false;
    if (a0 == 203 && a1 == 0 && a2 == 113) return false;
    return true;
  }
  const unsigned g1 = (unsigned{b[0]} << 8) | b[1];
  const unsigned g2 = (unsigned{b[2]} << 8) | b[3];
  // Only IPv6 addresses whose first group lies from 0x2000 to 0x3fff get past this: fe80 masked
  // gives 0xE000 and is refused, and an address beginning with zero groups gives 0 and is refused
  // too.
  if ((g1 & 0xE000) != 0x2000) return false;
  if (g1 == 0x2002 || g1 == 0x3fff) return false;
  if (g1 == 0x2001 && g2 <= 0x01ff) return false;
  if (g1 == 0x2001 && g2 == 0x0db8) return false;
  return true;
}

Result<std::vector<Address>, std::string> system_lookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so the service name is never looked up; the port comes back in
  // each entry and so in each Address.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) return err(std::string(gai_strerror(status)));
  std::vector<Address> addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    // Entries of other families are dropped without error, so the list can be empty.
    if (std::optional<Address> address = from_sockaddr(entry->ai_addr)) addresses.push_back(*address);
  }
  freeaddrinfo(found);
  return ok(std::move(addresses));
}

Fetcher Fetcher::system() {
  // One counter for every fetcher made here, so the lookup cap holds across all of them.
  static const auto kResolving = std::make_shared<std::atomic<int>>(0);
  return Fetcher(system_lookup, is_public, kResolving);
}

Fetcher::Fetcher(Resolver resolver, AddressPolicy allowed, std::shared_ptr<std::atomic<int>> resolving)
    : resolver_(std::move(resolver)), allowed_(std::move(allowed)), resolving_(std::move(resolving)) {}

Result<std::vector<Address>, std::string> Fetcher::vetted_addresses(const std::string& host, std::uint16_t port,
                                                                    Clock::time_point deadline) const {
  // Reserves a lookup slot; a failed compare-exchange reloads `in_flight`, so the cap is tested
  // again against the current count before retrying.
  int in_flight = resolving_->load(std::memory_order_acquire);
  do {
    if (in_flight >= kMaxLookups) return err(std::string(kResolverBusy));
  } while (!resolving_->compare_exchange_weak(in_flight, in_flight + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire));
  auto channel = std::make_shared<LookupChannel>();
  try {
    // The thread owns copies of all it uses and shares the channel by pointer, so it can outlive
    // this call after a timeout; its late result then goes nowhere.
    std::thread([channel, host, port, resolver = resolver_, resolving = resolving_] {
      auto result = resolver(host, port);
      // The slot is given back only when the resolver returns, so lookups that hang past the wait
      // still count against `kMaxLookups`.
      resolving->fetch_sub(1, std::memory_order_acq_rel);
      std::lock_guard lock(channel->mutex);
      channel->result = std::move(result);
      channel->sender_gone = true;
      channel->arrived.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Thread creation failed, so the slot reserved above is given back here.
    resolving_->fetch_sub(1, std::memory_order_acq_rel);
    return err(std::string(kResolverNotStarted));
  }
  const Clock::time_point wait_until = std::min(deadline, Clock::now() + kLookupWait);
  std::unique_lock lock(channel->mutex);
  channel->arrived.wait_until(lock, wait_until, [&] { return channel->sender_gone; });
  if (!channel->result) return err(std::string(kLookupTimedOut));
  // The resolver's own error text is replaced by one fixed message.
  if (!*channel->result) return err(std::string(kNotResolved));
  std::vector<Address> addresses = std::move(*channel->result).value();
  // Every address must pass the policy: one refused address among many fails the whole lookup, and
  // an empty list fails too.
  if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), allowed_)) {
    return err(std::string(kNotPublicAddress));
  }
  return ok(std::move(addresses));
}

Result<Response, std::string> Fetcher::bounded_response(url::Url& url, std::string_view accept,
                                                        Clock::time_point deadline) const {
  for (int request_count = 1;; ++request_count) {
    if (Clock::now() >= deadline) return err(std::string(kTimedOut));
    if ((url.scheme != "http" && url.scheme != "https") || !url.username.empty() || !url.password.empty() ||
        url.serialize().size() > kMaxUrlBytes || url.port) {
      return err(std::string(kNotPublicUrl));
    }
    // Only domain names go on; IP literals, opaque and empty hosts are refused.
    if (!url.host || url.host->kind != url::HostKind::Domain) return err(std::string(kNotPublicHost));
    const std::optional<std::uint16_t> port = url::default_port(url.scheme);
    if (!port) return err(std::string(kUnsupportedProtocol));
    const std::string& host = url.host->name;
    // A name with no dot, such as "intranet", is refused before any lookup.
    if (host.find('.') == std::string::npos || host.ends_with(".local") || host.ends_with(".localhost")) {
      return err(std::string(kNotPublicHost));
    }
    auto addresses = vetted_addresses(host, *port, deadline);
    if (!addresses) return err(addresses.error());
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return err(std::string(kTimedOut));

    // The request gets only the time left, so each later hop has less.
    auto response = request(url, addresses.value(), accept, deadline - now);
    if (!response) return err(response.error());
    const long status = response.value().status();
    if (status < 300 || status > 399) {
      if (status < 200 || status > 299) return err("The website returned HTTP " + std::to_string(status) + ".");
      return response;
    }
    std::optional<std::string> location = response.value().header("Location");
    if (!location || !visible_header_value(*location)) return err(std::string(kIncompleteRedirect));
    // The redirect target is resolved against the current address, then checked from the top of
    // the loop like the first one.
    std::optional<url::Url> next = url::parse(*location, &url);
    if (!next) return err(std::string(kInvalidRedirect));
    url = std::move(*next);
    // With `request_count` starting at 1, at most `kMaxRequests` requests are sent; when this
    // fires, `url` already holds the redirect target that was not fetched.
    if (request_count >= kMaxRequests) return err(std::string(kTooManyRedirects));
  }
}

Result<Response, std::string> Fetcher::request(const url::Url& url, const std::vector<Address>& addresses,
                                               std::string_view accept, Clock::duration remaining) const {
  init_curl_once();
  auto transfer = std::make_unique<Transfer>();
  // Copied into the transfer so the socket callback can check against it.
  transfer->vetted = addresses;
  transfer->easy = curl_easy_init();
  transfer->multi = curl_multi_init();
  if (!transfer->easy || !transfer->multi) return err(std::string(kReaderNotStarted));

  // The host name stays in the address (for TLS and the Host header) while
  // the connection goes only to the vetted addresses, on the port the lookup
  // was made for.
  const std::string& host = url.host->name;
  const std::uint16_t url_port = *url::default_port(url.scheme);
  // Every address carries the port the lookup was asked for, so the first one's port is used.
  const std::uint16_t connect_port = addresses.front().port;
  std::string pinned = host + ":" + std::to_string(connect_port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) pinned += ",";
    pinned += addresses[i].ipv6 ? "[" + addresses[i].text() + "]" : addresses[i].text();
  }
  transfer->resolve = curl_slist_append(nullptr, pinned.c_str());
  // A connect-to entry of the form "host:443:host:443" sends connections for the URL's port to the
  // looked-up port under the same name.
  const std::string redirect_port =
      host + ":" + std::to_string(url_port) + ":" + host + ":" + std::to_string(connect_port);
  transfer->connect_to = curl_slist_append(nullptr, redirect_port.c_str());
  const std::string accept_header = "Accept: " + std::string(accept);
  transfer->request_headers = curl_slist_append(nullptr, accept_header.c_str());
  if (!transfer->resolve || !transfer->connect_to || !transfer->request_headers) {
    return err(std::string(kReaderNotStarted));
  }

  // Raised to at least 1 ms because libcurl reads a timeout of 0 as no timeout at all.
  const auto total_ms = std::max<long>(
      1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count()));
  // The connect timeout never exceeds the total: with 3000 ms left it is 3000, with 20000 ms left
  // it is 5000.
  const long connect_ms = std::min<long>(total_ms, std::chrono::milliseconds(kConnectWait).count());
  const std::string address = url.serialize();
  CURL* easy = transfer->easy;
  // Automatic redirects are off so every hop goes back through `bounded_response`; the empty proxy
  // and the wildcard no-proxy list keep proxy settings from sending the request anywhere else.
  const bool configured =
      curl_easy_setopt(easy, CURLOPT_URL, address.c_str()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_RESOLVE, transfer->resolve) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connect_to) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_multi_add_handle(transfer->multi, easy) == CURLM_OK;
  if (!configured) return err(std::string(kReaderNotStarted));

  // The transfer is on the heap, so the pointer given to the callbacks stays valid after it moves
  // into the `Response`.
  Transfer& running = *transfer;
  running.drive([&running] { return running.head_done; });
  // The transfer ended before a final head arrived.
  if (!running.head_done) return err(std::string(kNotFetched));
  return ok(Response(std::move(transfer)));
}

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

long Response::status() const { return transfer_->status; }

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : transfer_->headers) {
    // Returns the first header whose name matches, ignoring case; only the final response's
    // headers remain.
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::string Response::content_type() const {
  std::optional<std::string> value = header("Content-Type");
  // Gives an empty string when the header is missing or has bytes outside printable ASCII and tab.
  if (!value || !visible_header_value(*value)) return {};
  std::string_view type = *value;
  // Keeps the media type without parameters, trimmed and lowercased: "Text/HTML; charset=utf-8"
  // gives "text/html".
  type = trim(type.substr(0, type.find(';')));
  std::string lowered(type);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// Callable once, on an rvalue, since it moves the body out.
Result<std::string, std::string> Response::read_bounded(std::uint64_t limit) && {
  Transfer& transfer = *transfer_;
  curl_off_t declared = -1;
  // A declared length over the limit fails before any body byte is read; an unknown length gives
  // -1 and is left to `on_body`.
  if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
      declared >= 0 && static_cast<std::uint64_t>(declared) > limit) {
    return err(std::string(kOverLimit));
  }
  transfer.limit = limit;
  transfer.reading = true;
  // A transfer that ended while the head was read is not resumed.
  if (!transfer.finished) {
    curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
    transfer.drive([] { return false; });
  }
  // Checked before the outcome, because the abort caused by the limit also ends the transfer with
  // an error.
  if (transfer.over_limit) return err(std::string(kOverLimit));
  if (transfer.outcome != CURLE_OK) return err(std::string(kInterrupted));
  return ok(std::move(transfer.body));
}

}  // namespace mivora::web_fetch
