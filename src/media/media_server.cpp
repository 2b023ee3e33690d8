/*
 * Draws the per-process token and starts the loopback HTTP server. Its handler looks up the media
 * library on each request and passes the request to media_protocol::serve, converting between the
 * HTTP layer's types and the protocol's. The library is reached through the managed state set by
 * attach, read under a mutex so attach may run while requests are served. It also builds the
 * page's address and widens the shell's media-src policy.
 */
#include "media/media_server.h"

#include <openssl/rand.h>

#include <array>

#include "media/media.h"
#include "media/media_protocol.h"

namespace mivora {

namespace {

namespace http = platform::loopback_http;

// 128 bits: no page or process that lacks the token can guess its way in.
constexpr std::size_t kTokenBytes = 16;
constexpr std::string_view kTokenHexDigits = "0123456789abcdef";
constexpr int kTokenBitsPerHexDigit = 4;
constexpr std::uint8_t kTokenLowNibbleMask = 0x0F;
constexpr std::string_view kMediaDirective = "media-src ";

// Sixteen random bytes become 32 lower-case hex digits, high nibble first. An empty string means
// the random source failed, and start refuses to run then.
std::string random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  std::string token;
  for (unsigned char byte : bytes) {
    token += kTokenHexDigits[byte >> kTokenBitsPerHexDigit];
    token += kTokenHexDigits[byte & kTokenLowNibbleMask];
  }
  return token;
}

media_protocol::Request protocol_request(const http::Request& request) {
  media_protocol::Request converted{request.method, request.path, std::nullopt};
  if (auto range = request.headers.find("range"); range != request.headers.end()) {
    converted.range = range->second;
  }
  return converted;
}

// Without a body the length stays 0 and no file is set.
http::Response http_response(media_protocol::Response response) {
  http::Response converted{response.status, std::move(response.headers), std::nullopt, 0};
  if (response.body) {
    converted.body_length = response.body->length;
    converted.body_file = std::move(response.body->file);
  }
  return converted;
}

}  // namespace

Result<std::shared_ptr<MediaServer>, std::string> MediaServer::start(http::Limits limits) {
  std::string token = random_token();
  if (token.empty()) return err(std::string("no random bytes for the media server's token"));
  auto media_server = std::make_shared<MediaServer>(std::move(token));
  MediaServer* self = media_server.get();
  // The handler holds a raw pointer to the MediaServer. Because server_ is the last member, it is
  // destroyed first, before anything the handler reads. Each request takes its own shared
  // reference to the library, which keeps the library alive until the answer is built.
  auto server = http::Server::start([self](const http::Request& request) {
    std::shared_ptr<const MediaStore> media = self->library();
    return http_response(media_protocol::serve(media.get(), self->token_, protocol_request(request)));
  }, limits);
  if (!server) return err(server.error());
  media_server->server_ = std::move(server).value();
  return ok(std::move(media_server));
}

void MediaServer::attach(platform::ManagedState* state) {
  std::lock_guard lock(state_mutex_);
  state_ = state;
}

std::shared_ptr<const MediaStore> MediaServer::library() const {
  std::lock_guard lock(state_mutex_);
  return state_ ? state_->get<MediaStore>() : nullptr;
}

std::string MediaServer::origin() const { return server_->origin(); }

std::string MediaServer::base_url() const { return origin() + "/" + token_ + "/"; }

// Appends to an existing "media-src " directive, so "media-src 'self'" becomes "media-src 'self'
// <origin>". A new directive is added only when none exists.
void admit_media_origin(platform::ShellConfig& config, std::string_view origin) {
  for (std::string& directive : config.csp_directives) {
    if (directive.starts_with(kMediaDirective)) {
      directive += " ";
      directive += origin;
      return;
    }
  }
  config.csp_directives.push_back(std::string(kMediaDirective) + std::string(origin));
}

}  // namespace mivora
