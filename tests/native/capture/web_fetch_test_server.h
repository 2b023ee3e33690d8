// A scripted HTTP server on the IPv4 loopback for the fetcher's and the
// article reader's tests: each request gets the raw response that the test's
// handler writes for its path, and the connection is closed after it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mivora::web_fetch::testing {

// Binds, listens and starts the one serving thread in the constructor, so port() is ready as soon
// as construction returns; connections are answered one at a time, in the order they are accepted.
class LoopbackServer {
 public:
  // Gets the request's path; returns the whole raw response.
  using Handler = std::function<std::string(const std::string& path)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left at zero by the value-initialisation, so bind takes any free port, and
    // getsockname then reads back which one was chosen.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    // Stopping goes in this order: set the flag, shut the listener down to wake poll, join, and
    // only then close, so serve never polls a closed descriptor.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // The raw request heads received so far.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Each header in `headers` must end in "\r\n"; for example, reply(200, "A: b\r\n", "hi") gives
  // "HTTP/1.1 200 X\r\nA: b\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi".
  static std::string reply(int status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd watch{listener_, POLLIN, 0};
      // The 200 ms timeout makes the loop check stopping_ at least that often, even with no
      // connection pending.
      if (poll(&watch, 1, 200) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      answer(connection);
      close(connection);
    }
  }

  void answer(int connection) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head; any body bytes that arrive in the same reads
    // are kept too, and a peer that closes early gets no answer.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    // The path is the text between the first and second spaces of the request line, so "GET /a?b
    // HTTP/1.1" gives "/a?b".
    const std::size_t start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    const std::string response = handler_(path);
    std::size_t sent = 0;
    while (sent < response.size()) {
      // MSG_NOSIGNAL turns a client that has already hung up into a failed send instead of a
      // SIGPIPE.
      const ssize_t wrote = send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Written by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // Mutable so that the const requests() can lock it while the serving thread appends.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace mivora::web_fetch::testing
