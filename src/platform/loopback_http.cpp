#include "platform/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/http_head.h"

namespace mivora::platform::loopback_http {

namespace {

using Clock = std::chrono::steady_clock;

// Large enough to keep a player fed, small enough that a handful of open
// requests hold little memory.
constexpr std::size_t kStreamChunkBytes = 262'144;
constexpr std::size_t kReadBytes = 4'096;
// What is still read and dropped after refusing a body, so the client can
// take the answer before the connection closes; beyond it the rest is cut.
constexpr std::size_t kMaxDrainBytes = 65'536;
constexpr int kBacklog = 64;
constexpr std::uint16_t kBadRequest = 400;
constexpr std::uint16_t kHeadTooLarge = 431;
constexpr std::string_view kContentLength = "content-length";

std::string_view reason(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Waits until `socket` has bytes (true) or the deadline passes (false).
bool readable_before(int socket, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{socket, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Appends what arrives to `received`; false once the client is gone.
bool receive_some(int socket, std::string& received) {
  char buffer[kReadBytes];
  for (;;) {
    ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
}

enum class HeadRead { Complete, TooLarge, TimedOut, Closed };

// Reads until `received` holds a whole head, keeping any bytes past it.
HeadRead read_head(int socket, std::string& received, const Limits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.head_timeout;
  for (;;) {
    if (auto length = http_head::head_length(received)) {
      return *length > limits.max_head_bytes ? HeadRead::TooLarge : HeadRead::Complete;
    }
    if (received.size() > limits.max_head_bytes) return HeadRead::TooLarge;
    if (!readable_before(socket, deadline)) return HeadRead::TimedOut;
    if (!receive_some(socket, received)) return HeadRead::Closed;
  }
}

std::string response_head(const Response& response, bool closing) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason(response.status)) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
    has_length = has_length || name == kContentLength;
  }
  if (!has_length) {
    head += std::string(kContentLength) + ": " + std::to_string(response.body_file ? response.body_length : 0) + "\r\n";
  }
  if (closing) head += "connection: close\r\n";
  return head + "\r\n";
}

// A file that ends early or fails to read cannot change a status already
// sent: the connection is dropped, so the client sees a cut body, never
// wrong bytes.
bool send_body(int socket, Response& response) {
  if (!response.body_file) return true;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(response.body_length, kStreamChunkBytes)));
  for (std::uint64_t remaining = response.body_length; remaining > 0;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    auto count = files::read_up_to(*response.body_file, std::span(buffer).first(wanted));
    if (!count || count.value() != wanted) return false;
    if (!send_all(socket, std::string_view(reinterpret_cast<const char*>(buffer.data()), wanted))) return false;
    remaining -= wanted;
  }
  return true;
}

// Ends the answer side, then reads and drops a little of what the client
// still sends, so closing with unread bytes does not reset the connection
// before the client has read the answer.
void finish_closing(int socket, const Limits& limits) {
  ::shutdown(socket, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + limits.head_timeout;
  std::string dropped;
  while (dropped.size() <= kMaxDrainBytes && readable_before(socket, deadline) && receive_some(socket, dropped)) {
  }
}

void refuse(int socket, std::uint16_t status, const Limits& limits) {
  Response response;
  response.status = status;
  if (send_all(socket, response_head(response, true))) finish_closing(socket, limits);
}

}  // namespace

struct Server::Impl {
  struct Connection {
    // Both guarded by the connections mutex.
    int socket = -1;
    bool finished = false;
    std::thread thread;
  };

  Handler handler;
  Limits limits;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;
  std::mutex connections_mutex;
  std::list<Connection> connections;

  ~Impl() {
    for (int descriptor : {listener, wake[0], wake[1]}) {
      if (descriptor >= 0) ::close(descriptor);
    }
  }

  bool listen_on_loopback() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, kBacklog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
    port = ntohs(address.sin_port);
    return true;
  }

  void accept_until_woken() {
    for (;;) {
      pollfd watched[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket >= 0) admit(socket);
    }
  }

  void admit(int socket) {
    std::lock_guard lock(connections_mutex);
    reap_finished();
    if (connections.size() >= limits.max_connections) {
      ::close(socket);
      return;
    }
    Connection& connection = connections.emplace_back();
    connection.socket = socket;
    connection.thread = std::thread([this, &connection] {
      serve_connection(connection.socket);
      // Closed at once, so the client learns the connection is over and
      // anything it still sends is refused; under the lock, so a stop never
      // shuts down a descriptor the system has given to another.
      std::lock_guard closing(connections_mutex);
      ::close(connection.socket);
      connection.socket = -1;
      connection.finished = true;
    });
  }

  void reap_finished() {
    for (auto each = connections.begin(); each != connections.end();) {
      if (!each->finished) {
        ++each;
        continue;
      }
      each->thread.join();
      each = connections.erase(each);
    }
  }

  void serve_connection(int socket) {
    std::string received;
    for (;;) {
      HeadRead read = read_head(socket, received, limits);
      if (read == HeadRead::TooLarge) return refuse(socket, kHeadTooLarge, limits);
      if (read != HeadRead::Complete) return;
      const std::size_t length = *http_head::head_length(received);
      std::optional<http_head::Head> head = http_head::parse(std::string_view(received).substr(0, length));
      received.erase(0, length);
      if (!head) return refuse(socket, kBadRequest, limits);
      // The body is never read, so the connection cannot carry another
      // request after it.
      const bool body_follows = http_head::declares_body(*head);
      const bool closing = body_follows || http_head::wants_close(*head);
      Response response = handler(Request{head->method, head->path, head->headers});
      if (!send_all(socket, response_head(response, closing)) || !send_body(socket, response)) return;
      if (closing) return finish_closing(socket, limits);
    }
  }

  void stop() {
    if (acceptor.joinable()) {
      const char wake_byte = 1;
      (void)!::write(wake[1], &wake_byte, 1);
      acceptor.join();
    }
    std::list<Connection> ending;
    {
      std::lock_guard lock(connections_mutex);
      for (Connection& connection : connections) {
        if (connection.socket >= 0) ::shutdown(connection.socket, SHUT_RDWR);
      }
      ending.splice(ending.end(), connections);
    }
    // Outside the lock: each thread takes it to close its socket.
    for (Connection& connection : ending) connection.thread.join();
  }
};

Result<std::unique_ptr<Server>, std::string> Server::start(Handler handler, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->limits = limits;
  if (!impl->listen_on_loopback()) return err(std::string("the media server could not listen on the loopback interface"));
  Impl* raw = impl.get();
  impl->acceptor = std::thread([raw] { raw->accept_until_woken(); });
  return ok(std::unique_ptr<Server>(new Server(std::move(impl))));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { impl_->stop(); }

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace mivora::platform::loopback_http
