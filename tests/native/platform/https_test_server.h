// Test support: an HTTPS server on 127.0.0.1 inside the test process, with a
// certificate authority and a server certificate made fresh for each server,
// so no key material lives in the tree. Each path answers as its Route says,
// including the misbehaviours a client must survive: headers that never come,
// a body that stops halfway and waits, a body shorter than its declared length,
// a body that trickles in a byte at a time.
//
// One connection is served at a time, each closed after its answer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mivora::testing {

struct Route {
  enum class Behaviour {
    Answer,              // status, headers and the whole body
    StallBeforeHeaders,  // reads the request, then sends nothing
    StallMidBody,        // declares the whole body, sends `sent_bytes` of it, then waits
    CutShort,            // declares the whole body, sends `sent_bytes` of it, then closes
    Undeclared,          // sends the whole body with no declared length, then closes
    Trickle,             // declares the whole body, sends it a byte every few milliseconds
  };
  int status = 200;
  std::string body;
  std::vector<std::string> headers;
  Behaviour behaviour = Behaviour::Answer;
  std::size_t sent_bytes = 0;
};

class HttpsTestServer {
 public:
  HttpsTestServer() {
    make_certificates();
    listen_on_loopback();
    thread_ = std::thread([this] {
      // A client that gave up closes its end; writing on must fail, not end the tests.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      serve();
    });
  }

  ~HttpsTestServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    char wake = 1;
    (void)!write(stop_pipe_[1], &wake, 1);
    thread_.join();
    close(listener_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    SSL_CTX_free(context_);
  }

  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The authority's certificate: the only one a client should trust.
  const std::string& trust_pem() const { return ca_pem_; }

  // Waits until `count` requests (in total) have been read.
  void wait_for_requests(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_ >= count || stopping_; });
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

  static void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("test server: ") + what);
  }

  static KeyPointer new_key() {
    return KeyPointer(EVP_EC_gen("P-256"), EVP_PKEY_free);
  }

  static CertificatePointer new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                                            EVP_PKEY* issuer_key, bool authority) {
    CertificatePointer certificate(X509_new(), X509_free);
    static std::uint64_t serial = 1;
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX extensions;
    X509V3_set_ctx(&extensions, issuer ? issuer : certificate.get(), certificate.get(), nullptr, nullptr, 0);
    auto add = [&](int id, const char* value) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, id, value);
      require(extension != nullptr, "certificate extension");
      X509_add_ext(certificate.get(), extension, -1);
      X509_EXTENSION_free(extension);
    };
    if (authority) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      add(NID_basic_constraints, "critical,CA:FALSE");
      add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
      add(NID_ext_key_usage, "serverAuth");
    }
    require(X509_sign(certificate.get(), issuer_key, EVP_sha256()) > 0, "signing a certificate");
    return certificate;
  }

  void make_certificates() {
    KeyPointer ca_key = new_key();
    require(ca_key != nullptr, "authority key");
    CertificatePointer ca = new_certificate(ca_key.get(), "Mivora test authority", nullptr, ca_key.get(), true);
    KeyPointer server_key = new_key();
    require(server_key != nullptr, "server key");
    CertificatePointer server =
        new_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);

    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, ca.get());
    char* data = nullptr;
    long length = BIO_get_mem_data(memory, &data);
    ca_pem_.assign(data, static_cast<std::size_t>(length));
    BIO_free(memory);

    context_ = SSL_CTX_new(TLS_server_method());
    require(context_ != nullptr, "TLS context");
    require(SSL_CTX_use_certificate(context_, server.get()) == 1, "server certificate");
    require(SSL_CTX_use_PrivateKey(context_, server_key.get()) == 1, "server key");
  }

  void listen_on_loopback() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(listener_, 16) == 0, "listen");
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    require(pipe2(stop_pipe_, O_CLOEXEC) == 0, "pipe");
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  // Waits for the listener (or stop); false once the server stops.
  bool wait_for_connection() {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (poll(watched, 2, -1) < 0) {
    }
    return (watched[1].revents & POLLIN) == 0;
  }

  void serve() {
    while (wait_for_connection()) {
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      SSL* tls = SSL_new(context_);
      SSL_set_fd(tls, connection);
      if (SSL_accept(tls) == 1) answer(tls);
      SSL_shutdown(tls);
      SSL_free(tls);
      close(connection);
    }
  }

  static std::string read_request_head(SSL* tls) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      int count = SSL_read(tls, buffer, sizeof buffer);
      if (count <= 0) return {};
      head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
  }

  static bool send(SSL* tls, const std::string& text) {
    return text.empty() || SSL_write(tls, text.data(), static_cast<int>(text.size())) > 0;
  }

  void trickle(SSL* tls, const std::string& body) {
    constexpr std::chrono::milliseconds kPause{20};
    for (char byte : body) {
      if (!send(tls, std::string(1, byte))) return;
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, kPause, [&] { return stopping_; })) return;
    }
  }

  void stall_until_stopped() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_; });
  }

  void answer(SSL* tls) {
    std::string head = read_request_head(tls);
    if (head.empty()) return;
    std::string path = head.substr(head.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    Route route;
    {
      std::lock_guard lock(mutex_);
      ++requests_;
      auto found = routes_.find(path);
      route = found == routes_.end() ? Route{404, "not found", {}, Route::Behaviour::Answer, 0} : found->second;
    }
    changed_.notify_all();
    if (route.behaviour == Route::Behaviour::StallBeforeHeaders) return stall_until_stopped();
    std::string reply = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\nConnection: close\r\n";
    if (route.behaviour != Route::Behaviour::Undeclared) {
      reply += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    }
    for (const std::string& line : route.headers) reply += line + "\r\n";
    reply += "\r\n";
    if (!send(tls, reply)) return;
    if (route.behaviour == Route::Behaviour::Trickle) return trickle(tls, route.body);
    if (route.behaviour == Route::Behaviour::Answer || route.behaviour == Route::Behaviour::Undeclared) {
      send(tls, route.body);
      return;
    }
    send(tls, route.body.substr(0, route.sent_bytes));
    if (route.behaviour == Route::Behaviour::StallMidBody) stall_until_stopped();
  }

  SSL_CTX* context_ = nullptr;
  std::string ca_pem_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Route> routes_;
  int requests_ = 0;
  bool stopping_ = false;
};

}  // namespace mivora::testing
