// The media server: serves audio and video originals to the workspace
// window's media elements over HTTP on the loopback interface (the web
// view's player refuses custom schemes). Requests are answered by
// media_protocol::serve; this module owns the server, its per-process token
// and the address the page is given.
//
// Started before the window shell is built, because the page's content
// security policy must name the server's real port; it finds the media
// library in the shell's managed state once the setup step has registered
// it, and answers 404 until then.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <mivora/result.h>

#include "platform/loopback_http.h"
#include "platform/managed_state.h"
#include "platform/shell_config.h"

namespace mivora {

class MediaStore;

class MediaServer {
 public:
  // `limits` bound what one request may hold and how long its head may take.
  static Result<std::shared_ptr<MediaServer>, std::string> start(platform::loopback_http::Limits limits = {});

  // Where the server finds the media library from now on; null detaches it,
  // after which every request is 404. The state must outlive the attachment.
  void attach(platform::ManagedState* state);

  // "http://127.0.0.1:<port>".
  std::string origin() const;
  // The address the page puts an original's hash after:
  // "http://127.0.0.1:<port>/<token>/".
  std::string base_url() const;

  explicit MediaServer(std::string token) : token_(std::move(token)) {}

 private:
  std::shared_ptr<const MediaStore> library() const;

  const std::string token_;
  mutable std::mutex state_mutex_;
  platform::ManagedState* state_ = nullptr;
  // Last, so its thread stops before anything it reads goes away.
  std::unique_ptr<platform::loopback_http::Server> server_;
};

// Lets the pages' media elements load from `origin`, and nothing else.
void admit_media_origin(platform::ShellConfig& config, std::string_view origin);

}  // namespace mivora
