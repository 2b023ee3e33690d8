// The guarded web fetcher behind article capture and link previews. The
// addresses it is given are pasted or dropped by the user and so untrusted:
// they may name hosts on the user's own network, loop through redirects,
// answer slowly or send endless bodies. One fetch is one GET (plus the
// redirects it allows) under a deadline shared by everything one command
// does, to a dotted host name whose every resolved address is public. The
// connection is pinned to exactly the vetted addresses, and any other address
// is refused when the socket is opened, so a second DNS answer cannot
// redirect it.
//
// Every failure is one complete English sentence for the user.
//
// Threads: a Fetcher is immutable after construction and may be used from
// many threads at once; they share only the lookup counter. Each host-name
// lookup runs on a short-lived thread of its own, at most four at a time per
// counter; a lookup the fetch stopped waiting for finishes on its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mivora/result.h>

#include "capture/url_parse.h"

namespace mivora::web_fetch {

using Clock = std::chrono::steady_clock;

// One resolved socket address.
struct Address {
  bool ipv6 = false;
  // IPv4 uses the first four bytes, in network order.
  std::array<std::uint8_t, 16> bytes{};
  std::uint16_t port = 0;

  static Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
  // From text such as "10.0.0.7" or "2001:db8::1"; nothing when it is neither.
  static std::optional<Address> from_text(std::string_view text, std::uint16_t port);
  // The address without the port, as inet_ntop writes it.
  std::string text() const;

  friend bool operator==(const Address&, const Address&) = default;
};

// Whether an address may be fetched from: not private, loopback, link-local,
// shared, documentation, benchmarking, multicast or reserved, and for IPv6
// inside global unicast and outside the 6to4, Teredo and documentation ranges.
bool is_public(const Address& address);

// A host-name lookup: the addresses for host and port in the resolver's
// order, or the resolver's error text.
using Resolver = std::function<Result<std::vector<Address>, std::string>(const std::string& host,
                                                                          std::uint16_t port)>;
// Which resolved addresses a connection may use.
using AddressPolicy = std::function<bool(const Address&)>;

inline constexpr int kMaxLookups = 4;
inline constexpr int kMaxRequests = 4;
inline constexpr std::size_t kMaxUrlBytes = 4096;
inline constexpr char kUserAgent[] = "Mivora/0.1 (personal research reader)";

struct Transfer;

// A response whose head has arrived and whose body is unread. Dropping it
// closes its connection.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  long status() const;
  // The first header of that name (compared without case), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The media type: the first Content-Type up to its first ";", trimmed and
  // in ASCII lower case; empty when absent or holding a byte that is neither
  // a tab nor visible ASCII.
  std::string content_type() const;
  // The whole body, at most `limit` bytes: a larger declared length is
  // refused before reading, and reading stops after limit + 1 bytes.
  Result<std::string, std::string> read_bounded(std::uint64_t limit) &&;

 private:
  friend class Fetcher;
  explicit Response(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

class Fetcher {
 public:
  // The fetcher the program uses: the system resolver, public addresses only,
  // and the process-wide lookup counter.
  static Fetcher system();

  // `resolver` runs on each lookup thread; `allowed` judges every resolved
  // address; `resolving` counts lookups in flight and is shared by every
  // fetcher built with it.
  Fetcher(Resolver resolver, AddressPolicy allowed, std::shared_ptr<std::atomic<int>> resolving);

  // Fetches `url` with the given Accept value, following up to three
  // redirects, each re-vetted. On success `url` is the address finally
  // fetched and the response's status is 200 to 299; on failure `url` holds
  // the last address tried.
  Result<Response, std::string> bounded_response(url::Url& url, std::string_view accept,
                                                 Clock::time_point deadline) const;

 private:
  Result<std::vector<Address>, std::string> vetted_addresses(const std::string& host, std::uint16_t port,
                                                             Clock::time_point deadline) const;
  Result<Response, std::string> request(const url::Url& url, const std::vector<Address>& addresses,
                                        std::string_view accept, Clock::duration remaining) const;

  Resolver resolver_;
  AddressPolicy allowed_;
  std::shared_ptr<std::atomic<int>> resolving_;
};

// The system resolver (getaddrinfo), for Fetcher::system and for tests that
// need a real lookup.
Result<std::vector<Address>, std::string> system_lookup(const std::string& host, std::uint16_t port);

}  // namespace mivora::web_fetch
