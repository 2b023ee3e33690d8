// The app origin: pages and scripts from the asset table under the content
// security policy, and the bridge that carries the pages' command calls.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <optional>

#include "platform/page_scripts.h"
#include "platform/shell_impl.h"

namespace mivora::platform {

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusForbidden = 403;
constexpr int kStatusNotFound = 404;
constexpr int kStatusMethodNotAllowed = 405;

std::string_view reason_phrase(int status) {
  switch (status) {
    case kStatusOk: return "OK";
    case kStatusBadRequest: return "Bad Request";
    case kStatusForbidden: return "Forbidden";
    case kStatusNotFound: return "Not Found";
    case kStatusMethodNotAllowed: return "Method Not Allowed";
    default: return "Error";
  }
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup_headers) return headers;
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        (*static_cast<Headers*>(data))[lower(name)] = value;
      },
      &headers);
  return headers;
}

// The length the request declares for its body, when it declares one.
std::optional<std::uint64_t> declared_length(const Headers& headers) {
  auto length = headers.find("content-length");
  if (length == headers.end()) return std::nullopt;
  std::uint64_t value = 0;
  const std::string& text = length->second;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_raw_body(const Headers& headers) {
  auto type = headers.find("content-type");
  return type != headers.end() && type->second.starts_with("application/octet-stream");
}

// The body of one scheme request, read asynchronously on the main loop.
class SchemeBodySource final : public BodySource {
 public:
  SchemeBodySource(WebKitURISchemeRequest* request, const Headers& headers)
      : stream_(webkit_uri_scheme_request_get_http_body(request)),
        declared_length_(declared_length(headers)),
        raw_(is_raw_body(headers)) {}

  ~SchemeBodySource() override {
    if (stream_) g_object_unref(stream_);
  }

  void read(std::size_t max_bytes, BodyReady done) override {
    bool raw = raw_;
    read_body_async(stream_, max_bytes, declared_length_,
                    [raw, done = std::move(done)](Result<BodyBytes, BodyFailure> read) {
                      if (!read) {
                        done(err(read.error()));
                        return;
                      }
                      BodyBytes& bytes = read.value();
                      if (raw) {
                        done(ok(Body(std::move(bytes))));
                      } else {
                        done(ok(Body(std::string(bytes.begin(), bytes.end()))));
                      }
                    });
  }

 private:
  GInputStream* stream_;  // owned; null for a request without a body
  std::optional<std::uint64_t> declared_length_;
  bool raw_;
};

std::string quoted_json(std::string_view text) { return json::serialize(json::Value(std::string(text))); }

class SchemeResponder final : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~SchemeResponder() override {
    if (!answered_.load()) fail("the command ended without an answer");
    WebKitURISchemeRequest* request = request_;
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
      g_object_unref(data);
      return G_SOURCE_REMOVE;
    }, request);
  }

  void answer_json(std::string json_text) override {
    finish("json", kStatusOk, "application/json", to_bytes(json_text));
  }
  void answer_bytes(Bytes bytes) override {
    finish("bytes", kStatusOk, "application/octet-stream", std::move(bytes));
  }
  void fail(std::string text) override {
    finish("failure", kStatusBadRequest, "application/json", to_bytes(quoted_json(text)));
  }

 private:
  struct Pending {
    WebKitURISchemeRequest* request;
    int status;
    Headers headers;
    Bytes body;
  };

  void finish(std::string_view kind, int status, std::string_view type, Bytes body) {
    if (answered_.exchange(true)) return;
    auto* pending = new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_)), status,
                                Headers{{"Content-Type", std::string(type)},
                                        {std::string(kAnswerKindHeader), std::string(kind)},
                                        {"Cache-Control", "no-store"}},
                                std::move(body)};
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
      auto* pending = static_cast<Pending*>(data);
      finish_request(pending->request, pending->status, pending->headers, std::move(pending->body));
      g_object_unref(pending->request);
      delete pending;
      return G_SOURCE_REMOVE;
    }, pending);
  }

  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// The whole of a JS string as UTF-8, a NUL inside it included.
std::string utf8_of(JSCValue* text) {
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string converted(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return converted;
}

// The body of one script message: a JS string, already in the UI process
// whole, so reading it converts it without waiting on anything.
class MessageBodySource final : public BodySource {
 public:
  explicit MessageBodySource(JSCValue* text) : text_(JSC_VALUE(g_object_ref(text))) {}
  ~MessageBodySource() override { g_object_unref(text_); }

  void read(std::size_t max_bytes, BodyReady done) override {
    // Every UTF-16 unit takes at least one byte in UTF-8, so a string with
    // more units than the limit is refused before it is converted.
    JSCValue* length = jsc_value_object_get_property(text_, "length");
    double units = jsc_value_to_double(length);
    g_object_unref(length);
    if (units > static_cast<double>(max_bytes)) {
      done(err(BodyFailure::TooLarge));
      return;
    }
    std::string body = utf8_of(text_);
    if (body.size() > max_bytes) {
      done(err(BodyFailure::TooLarge));
      return;
    }
    done(ok(Body(std::move(body))));
  }

 private:
  JSCValue* text_;
};

// Answers a script message with one text: the kind ("json" or "failure"), a
// line break, then the JSON text of the answer or the failure text. A reply
// value would be a JavaScript value of this process, and strings of such
// values are freed twice under load when WebKit sends them (the heap check
// then stops the program); a reply's error message is plain text WebKit copies,
// so every answer travels as one and the page reads it back from the
// rejection. A reply cannot carry bytes (the page sends the commands that
// answer bytes over the scheme), so bytes here fail the call plainly. The
// reply belongs to the main thread, so every use of it, the last unref
// included, happens there.
class MessageResponder final : public Responder {
 public:
  explicit MessageResponder(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

  ~MessageResponder() override {
    if (!answered_.load()) fail("the command ended without an answer");
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
      webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(data));
      return G_SOURCE_REMOVE;
    }, reply_);
  }

  void answer_json(std::string json_text) override { finish("json", json_text); }
  void answer_bytes(Bytes) override {
    fail("the answer is raw bytes, which the bridge carries only over its scheme");
  }
  void fail(std::string text) override { finish("failure", text); }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    std::string text;
  };

  void finish(std::string_view kind, std::string_view text) {
    if (answered_.exchange(true)) return;
    auto* pending = new Pending{webkit_script_message_reply_ref(reply_), reply_text(kind, text)};
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
      auto* pending = static_cast<Pending*>(data);
      webkit_script_message_reply_return_error_message(pending->reply, pending->text.c_str());
      webkit_script_message_reply_unref(pending->reply);
      delete pending;
      return G_SOURCE_REMOVE;
    }, pending);
  }

  // WebKit reads the text as UTF-8: a failure text naming a file whose name
  // is not must still reach the page. JSON text never holds a NUL (JSON
  // escapes it), and failure texts are the program's own.
  static std::string reply_text(std::string_view kind, std::string_view text) {
    std::string reply(kind);
    reply += '\n';
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    reply += valid;
    g_free(valid);
    return reply;
  }

  WebKitScriptMessageReply* reply_;
  std::atomic<bool> answered_{false};
};

// The string at `index` of a JS array, or null when it is not a string.
JSCValue* string_at(JSCValue* array, unsigned index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  if (jsc_value_is_string(item)) return item;
  g_object_unref(item);
  return nullptr;
}

std::optional<std::string> decoded_command(std::string_view escaped) {
  char* decoded = g_uri_unescape_string(std::string(escaped).c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string command(decoded);
  g_free(decoded);
  return command;
}

}  // namespace

bool is_app_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

void finish_request(WebKitURISchemeRequest* request, int status, const Headers& headers,
                    Bytes body) {
  auto* owned = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<Bytes*>(data); },
                                             owned);
  gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, std::string(reason_phrase(status)).c_str());
  // The content type must sit in this header map: setting headers drops a
  // content type set on its own.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

std::shared_ptr<Responder> make_scheme_responder(WebKitURISchemeRequest* request) {
  return std::make_shared<SchemeResponder>(request);
}

void Shell::Impl::register_app_scheme() {
  webkit_web_context_register_uri_scheme(
      context, std::string(kAppScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Shell::Impl*>(data)->handle_app_request(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
}

void Shell::Impl::handle_app_request(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (!path.starts_with(kBridgePathPrefix)) {
    serve_asset(request, path);
    return;
  }
  // Only the program's own pages, on its own origin, may call the bridge.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = view ? window_of(view) : nullptr;
  bool own_page = window && is_app_uri(webkit_web_view_get_uri(view));
  Headers headers = request_headers(request);
  auto key = headers.find(std::string(kInvokeKeyHeader));
  if (!own_page || key == headers.end() || key->second != invoke_key) {
    finish_request(request, kStatusForbidden, {{"Content-Type", "text/plain"}},
                   to_bytes("bridge calls are accepted only from the program's own pages"));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finish_request(request, kStatusMethodNotAllowed, {{"Content-Type", "text/plain"}},
                   to_bytes("bridge calls are POST requests"));
    return;
  }
  std::optional<std::string> command = decoded_command(path.substr(kBridgePathPrefix.size()));
  if (!command) {
    make_scheme_responder(request)->fail("the command name is not valid text");
    return;
  }
  BridgeCall call;
  call.command = *command;
  call.window_label = window->label;
  call.body_source = std::make_shared<SchemeBodySource>(request, headers);
  call.headers = std::move(headers);
  call.responder = make_scheme_responder(request);
  dispatch_call(std::move(call));
}

// The body is read only once the command is known, by the command layer,
// which knows the command's limit; an unknown name is refused unread.
void Shell::Impl::dispatch_call(BridgeCall call) {
  std::shared_ptr<Responder> responder = call.responder;
  std::string command = call.command;
  if (!command_handler || !command_handler(*shell, call)) {
    responder->fail("command " + command + " not found");
  }
}

void Shell::Impl::register_invoke_messages(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kInvokeMessage).c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + std::string(kInvokeMessage);
  g_signal_connect(manager, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Shell::Impl*>(data)->handle_invoke_message(manager, message, reply);
                     return TRUE;
                   }),
                   this);
}

// A message is [invoke key, command, JSON text]. The window is the one whose
// view owns the content manager, never anything the page says.
void Shell::Impl::handle_invoke_message(WebKitUserContentManager* manager, JSCValue* message,
                                        WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<MessageResponder>(reply);
  ShellWindow* window = window_of(manager);
  bool own_page = window && is_app_uri(webkit_web_view_get_uri(window->view));
  bool is_array = jsc_value_is_array(message);
  JSCValue* key = is_array ? string_at(message, 0) : nullptr;
  bool key_matches = key && utf8_of(key) == invoke_key;
  if (key) g_object_unref(key);
  if (!own_page || !key_matches) {
    responder->fail("bridge calls are accepted only from the program's own pages");
    return;
  }
  JSCValue* command = string_at(message, 1);
  JSCValue* body = string_at(message, 2);
  std::string command_text = command ? utf8_of(command) : std::string();
  if (command_text.find('\0') != std::string::npos) {
    responder->fail("the command name is not valid text");
  } else if (command && body) {
    BridgeCall call;
    call.command = std::move(command_text);
    call.window_label = window->label;
    call.body_source = std::make_shared<MessageBodySource>(body);
    call.responder = responder;
    dispatch_call(std::move(call));
  } else {
    responder->fail("the bridge call is not a command name and a JSON text");
  }
  if (command) g_object_unref(command);
  if (body) g_object_unref(body);
}

Result<std::uint64_t, std::string> Shell::listen(const std::string& label, const std::string& event,
                                                 std::int64_t handler) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err("no window labelled \"" + label + "\"");
  std::uint64_t id = impl_->next_listener_id++;
  window->second.listeners.push_back({id, event, handler});
  return ok(id);
}

void Shell::unlisten(const std::string& label, const std::string& event, std::uint64_t id) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return;
  std::erase_if(window->second.listeners, [&](const EventListener& listener) {
    return listener.id == id && listener.event == event;
  });
}

std::string Shell::Impl::content_security_policy(const std::string& page) const {
  std::string policy;
  for (const std::string& directive : shell->config().csp_directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    if (!directive.starts_with("script-src")) continue;
    const AssetTable& assets = *shell->config().assets;
    for (const std::string& hash : assets.script_hashes()) policy += " " + hash;
    for (const std::string& hash : assets.page_script_hashes(page)) policy += " " + hash;
  }
  return policy;
}

void Shell::Impl::serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
  std::string asset_path = path == "/" ? "/index.html" : path;
  std::optional<Bytes> bytes = shell->config().assets->read(asset_path);
  if (!bytes) {
    finish_request(request, kStatusNotFound, {{"Content-Type", "text/plain"}}, to_bytes("not found"));
    return;
  }
  Headers headers{{"Content-Type", std::string(content_type_for(asset_path))}};
  if (asset_path.ends_with(".html")) {
    headers["Content-Security-Policy"] = content_security_policy(asset_path);
  }
  finish_request(request, kStatusOk, headers, std::move(*bytes));
}

}  // namespace mivora::platform
