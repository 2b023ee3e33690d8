// HTTPS requests over libcurl, shared by every part of the program that talks
// to a server: the updater, the speech-model download and the sync client.
//
// Only https is spoken, on the first request and on every redirect; a
// caller may allow plain http to the loopback addresses 127.0.0.1 and [::1]
// for a development server on the same machine. A body
// longer than the caller's cap is refused as soon as its first extra byte
// arrives (or when a declared length already says so), so a hostile server
// cannot make the program hold more than cap + one write's worth. A cancel
// flag is polled from libcurl's progress callback, which also runs while the
// request waits for headers, so a stalled server never holds a cancelled
// request.
//
// Threads: `get` and `send` block its calling thread; call it from a pool thread, any
// number at once. Nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <mivora/result.h>

namespace mivora::platform::http {

enum class ProxyMode {
  // The standard proxy variables (https_proxy, no_proxy, ...) apply.
  System,
  // Every host is reached directly, whatever the environment says.
  None,
};

enum class ErrorKind {
  InvalidAddress,  // not an https address
  InsecureRedirect,  // a redirect to anything but https
  Connection,      // the host could not be resolved or reached
  Tls,             // the certificate or the TLS handshake was refused
  TimedOut,
  TooLarge,        // the body is longer than the cap
  Cancelled,
  Transfer,        // the connection broke or the answer was malformed
};

struct Error {
  ErrorKind kind;
  std::string text;
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{15'000};
// A transfer that moves no byte for this long is abandoned.
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};
inline constexpr long kMaxRedirects = 5;

enum class Method { Get, Head, Post, Put };

struct Request {
  std::string url;
  Method method = Method::Get;
  // Sent with Post and Put; its content type goes in `headers`.
  std::string body;
  // Off: a 3xx answer is returned as it is.
  bool follow_redirects = true;
  // Plain http to 127.0.0.1 or [::1] (never followed elsewhere).
  bool allow_loopback_http = false;
  // The longest body accepted; one byte more fails with TooLarge.
  std::size_t max_body_bytes = 0;
  // Extra header lines such as "Authorization: Bearer ..."; never logged.
  std::vector<std::string> headers;
  ProxyMode proxy = ProxyMode::System;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
  // Zero: no bound on the whole transfer besides the stall timeout.
  std::chrono::milliseconds total_timeout{0};
  // Set from any thread to abandon the request; may be null.
  const std::atomic<bool>* cancel = nullptr;
  // PEM certificates trusted instead of the system's store. Only tests set
  // it, for their loopback server; the program always uses the system store.
  std::string test_trust_pem;
};

struct Response {
  long status = 0;
  std::vector<unsigned char> body;
};

// Any HTTP status is a response; the caller decides what it accepts.
Result<Response, Error> send(const Request& request);
// send() of a GET, whatever `request.method` says.
Result<Response, Error> get(const Request& request);

}  // namespace mivora::platform::http
