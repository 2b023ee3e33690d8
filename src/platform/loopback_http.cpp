#include "platform/loopback_http.h"

#include <libsoup/soup.h>

#include <future>
#include <thread>

namespace mivora::platform::loopback_http {

namespace {

// Large enough to keep a player fed, small enough that a handful of open
// requests hold little memory.
constexpr std::size_t kStreamChunkBytes = 262'144;
constexpr const char* kStreamKey = "mivora-stream";
constexpr std::string_view kContentLength = "content-length";

// The rest of one response body, owned by its message.
struct Stream {
  files::File file;
  std::uint64_t remaining = 0;
  std::vector<std::uint8_t> buffer;
};

void end_connection(SoupServerMessage* message) {
  if (GSocket* socket = soup_server_message_get_socket(message)) {
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  }
}

// Appends the next chunk, or completes the body once it is all out. A file
// that ends early or fails to read cannot change a status already sent: the
// connection is dropped, so the client sees a cut body, never wrong bytes.
void feed(SoupServerMessage* message, Stream& stream) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (stream.remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stream.remaining, kStreamChunkBytes));
  auto count = files::read_up_to(stream.file, std::span(stream.buffer).first(wanted));
  if (!count || count.value() != wanted) {
    end_connection(message);
    soup_message_body_complete(body);
    return;
  }
  stream.remaining -= wanted;
  soup_message_body_append(body, SOUP_MEMORY_COPY, stream.buffer.data(), wanted);
}

void on_wrote_chunk(SoupServerMessage* message, guint, gpointer data) {
  feed(message, *static_cast<Stream*>(data));
}

Request request_of(SoupServerMessage* message) {
  Request request;
  request.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  const char* path = uri ? g_uri_get_path(uri) : nullptr;
  request.path = path && *path ? path : "/";
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      +[](const char* name, const char* value, gpointer data) {
        std::string lower(name);
        for (char& character : lower) character = static_cast<char>(g_ascii_tolower(character));
        static_cast<Request*>(data)->headers.emplace(std::move(lower), value);
      },
      &request);
  return request;
}

void set_headers(SoupServerMessage* message, const Response& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) {
    if (name == kContentLength) {
      soup_message_headers_set_content_length(headers, g_ascii_strtoull(value.c_str(), nullptr, 10));
    } else {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }
  if (!response.body_file && response.headers.empty()) soup_message_headers_set_content_length(headers, 0);
}

void answer(SoupServerMessage* message, Response response) {
  soup_server_message_set_status(message, response.status, nullptr);
  set_headers(message, response);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (!response.body_file) {
    soup_message_body_complete(body);
    return;
  }
  soup_message_body_set_accumulate(body, FALSE);
  auto* stream = new Stream{std::move(*response.body_file), response.body_length,
                            std::vector<std::uint8_t>(kStreamChunkBytes)};
  g_object_set_data_full(G_OBJECT(message), kStreamKey, stream, +[](gpointer data) {
    delete static_cast<Stream*>(data);
  });
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
  feed(message, *stream);
}

}  // namespace

struct Server::Impl {
  Handler handler;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::uint16_t port = 0;

  ~Impl() {
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    answer(message, impl->handler(request_of(message)));
  }

  // Runs on the server's thread until the loop is quit; reports the port,
  // or 0 when listening failed, through `listening`.
  void serve(std::promise<std::uint16_t> listening) {
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Impl::handle, this, nullptr);
    GError* error = nullptr;
    std::uint16_t chosen = 0;
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(server);
      if (uris) chosen = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    } else {
      g_error_free(error);
    }
    listening.set_value(chosen);
    if (chosen != 0) g_main_loop_run(loop);
    soup_server_disconnect(server);
    g_object_unref(server);
    // Messages still in flight release their streams as the context drains.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

Result<std::unique_ptr<Server>, std::string> Server::start(Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::promise<std::uint16_t> listening;
  std::future<std::uint16_t> port = listening.get_future();
  Impl* raw = impl.get();
  impl->thread = std::thread([raw, listening = std::move(listening)]() mutable { raw->serve(std::move(listening)); });
  impl->port = port.get();
  if (impl->port == 0) {
    impl->thread.join();
    return err(std::string("the media server could not listen on the loopback interface"));
  }
  return ok(std::unique_ptr<Server>(new Server(std::move(impl))));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
}

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace mivora::platform::loopback_http
