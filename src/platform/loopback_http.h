// A small HTTP server on the IPv4 loopback interface (127.0.0.1, a port the
// system picks), for what the web view must load over HTTP: its media player
// refuses custom schemes. Each connection has a thread of its own, so neither
// a slow disk nor a slow or hostile client holds up the window's main loop or
// another request.
//
// A request is answered from its line and headers alone: a body is never
// read (the connection ends after the answer instead), a head larger than
// the limit is refused, and a client that does not finish its head in time
// is cut off. Paths reach the handler as sent, never percent-decoded.
// Bodies are streamed from an open file in chunks as the client takes them,
// so memory stays bounded whatever the size; a client that goes away mid-body
// just ends the stream.
//
// Threads: `start` and the destructor from any one thread; the handler runs
// on the connections' threads, several requests at a time. Nothing here
// throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <mivora/result.h>

#include "platform/files.h"

namespace mivora::platform::loopback_http {

struct Request {
  std::string method;
  // The URL's path as sent, without its query, not percent-decoded.
  std::string path;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
};

struct Response {
  std::uint16_t status = 0;
  // Sent in this order; a "content-length" here sets the length the client
  // is told (a HEAD answer carries one without a body).
  std::vector<std::pair<std::string, std::string>> headers;
  // `body_length` bytes from the file's current position.
  std::optional<files::File> body_file;
  std::uint64_t body_length = 0;
};

using Handler = std::function<Response(const Request&)>;

struct Limits {
  // How long a client may take over a request's line and headers, counted
  // from the connection's start or the end of the previous answer.
  std::chrono::milliseconds head_timeout{30'000};
  // The most bytes a request's line and headers may hold.
  std::size_t max_head_bytes = 16'384;
  // The most connections served at once; more are closed unanswered.
  std::size_t max_connections = 64;
};

class Server {
 public:
  // Listens and starts serving; fails with a text when no port can be had.
  static Result<std::unique_ptr<Server>, std::string> start(Handler handler, Limits limits = {});
  // Stops listening, drops open connections and joins the thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>".
  std::string origin() const;

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivora::platform::loopback_http
