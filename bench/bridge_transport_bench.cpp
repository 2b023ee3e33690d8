// How fast a 9 MB text crosses from a page to native code and back in the
// web view the program uses, by the three ways a page can reach it: a POST to
// a custom scheme whose body is read asynchronously on the main loop (the
// bridge's way, with the bridge's own body reader), a script message handler
// that replies, and a POST to an HTTP server on the loopback interface
// running on a thread of its own. Each way echoes the text; the page times
// the round trip and checks what came back. Printed: median per way and its
// ratio to the fastest.
//
// Then the other direction alone, as a large answer to a small call: the
// same text handed from native code to the page and parsed there, by a
// script message reply carrying it in its error message (the bridge's way
// for JSON answers), a custom-scheme response, and a GET from the loopback
// server read as text or as JSON. The loopback GET read as text and parsed is
// the floor: what a bare web view takes to fetch the bytes from a local
// server and parse them.
//
// Needs a display: the target bridge_transport_bench_run runs it under
// xvfb-run.
//
//   bridge_transport_bench [RUNS]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <mivora/json.h>

#include "bench_support.h"
#include "platform/body_reader.h"

namespace {

using mivora::platform::BodyBytes;
using mivora::platform::BodyFailure;

constexpr int kDefaultRuns = 9;
constexpr int kMaxRuns = 100;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr char kScheme[] = "benchbody";
constexpr char kReplyHandler[] = "benchReply";
constexpr char kDoneHandler[] = "benchDone";
constexpr char kKeepHandler[] = "benchKeep";
constexpr char kAnswerHandler[] = "benchAnswer";

// Generates the text, then times each way `runs` times, round robin, and
// posts the figures (or a failure text) to the done handler.
constexpr char kPageTemplate[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge transport</title></head><body><script>
const runs = @RUNS@;
const loopback = "@LOOPBACK@";
const sentence = "Observations at the site: water level, soil samples, the footings, two interviews. ";
const body = sentence.repeat(20);
const objects = {};
for (let index = 0; index < 5000; index += 1) {
  objects["material-" + index] = { kind: "note", title: "Field note " + index, body, createdAt: "2025-03-01T09:00:00.000Z" };
}
const text = JSON.stringify({ revision: 1, document: { version: 1, boardTitle: "Bench", objects } });
const ways = {
  "custom scheme, body read asynchronously": () =>
    fetch("benchbody://bench/echo", { method: "POST", headers: { "Content-Type": "application/json" }, body: text })
      .then((response) => response.text()),
  "script message handler with a reply": () => window.webkit.messageHandlers.@REPLY@.postMessage(text),
  "loopback HTTP server": () =>
    fetch(loopback + "/echo", { method: "POST", headers: { "Content-Type": "text/plain" }, body: text })
      .then((response) => response.text()),
};
const replyText = (reason) => {
  const message = reason instanceof Error ? reason.message : String(reason);
  return message.slice(message.indexOf("\n") + 1);
};
const answers = {
  "script message reply, in its error message": () =>
    window.webkit.messageHandlers.@ANSWER@.postMessage("").then(() => null, (reason) => JSON.parse(replyText(reason))),
  "custom scheme response": () => fetch("benchbody://bench/answer").then((response) => response.text()).then(JSON.parse),
  "loopback HTTP GET, response.json()": () => fetch(loopback + "/answer").then((response) => response.json()),
  "loopback HTTP GET, text then parse (floor)": () =>
    fetch(loopback + "/answer").then((response) => response.text()).then(JSON.parse),
};
const timedRounds = async (table, check) => {
  const figures = {};
  for (const name of Object.keys(table)) figures[name] = [];
  for (let run = 0; run <= runs; run += 1) {
    for (const [name, send] of Object.entries(table)) {
      const start = performance.now();
      const received = await send();
      const elapsed = performance.now() - start;
      if (!check(received)) throw new Error(name + " did not carry the text");
      if (run > 0) figures[name].push(elapsed);
    }
  }
  return figures;
};
(async () => {
  const figures = { bytes: text.length };
  figures.ways = await timedRounds(ways, (echoed) => echoed === text);
  await window.webkit.messageHandlers.@KEEP@.postMessage(text);
  const revision = JSON.parse(text).revision;
  figures.answers = await timedRounds(answers, (parsed) => parsed !== null && parsed.revision === revision);
  return figures;
})().then((figures) => window.webkit.messageHandlers.@DONE@.postMessage(JSON.stringify(figures)),
          (failure) => window.webkit.messageHandlers.@DONE@.postMessage(JSON.stringify({ failure: String(failure) })));
</script></body></html>
)HTML";

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
  return text;
}

void finish(WebKitURISchemeRequest* request, const char* type, GBytes* bytes) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

struct Bench {
  std::string page;
  // The text the page keeps handing back as a large answer; set once, before
  // any answer is asked for.
  std::string answer;
  int exit_code = 1;
};

// The page, or the echo of a POST's body read as the bridge reads it.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/answer") == 0) {
    GBytes* answer = g_bytes_new_static(bench->answer.data(), bench->answer.size());
    finish(request, "application/json", answer);
    g_bytes_unref(answer);
    return;
  }
  if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/echo") != 0) {
    GBytes* page = g_bytes_new(bench->page.data(), bench->page.size());
    finish(request, "text/html", page);
    g_bytes_unref(page);
    return;
  }
  g_object_ref(request);
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  mivora::platform::read_body_async(
      stream, kMaxBodyBytes, std::nullopt, [request](mivora::Result<BodyBytes, BodyFailure> read) {
        auto* kept = new BodyBytes(read ? std::move(read.value()) : BodyBytes{});
        GBytes* bytes = g_bytes_new_with_free_func(
            kept->data(), kept->size(), [](gpointer owned) { delete static_cast<BodyBytes*>(owned); }, kept);
        finish(request, "application/json", bytes);
        g_bytes_unref(bytes);
        g_object_unref(request);
      });
  if (stream) g_object_unref(stream);
}

gboolean reply_with_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer) {
  char* text = jsc_value_to_string(message);
  JSCValue* echoed = jsc_value_new_string(jsc_value_get_context(message), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, echoed);
  g_object_unref(echoed);
  return TRUE;
}

gboolean keep_answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  char* text = jsc_value_to_string(message);
  static_cast<Bench*>(data)->answer = text;
  g_free(text);
  JSCValue* done = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, done);
  g_object_unref(done);
  return TRUE;
}

// As the program's bridge answers JSON: the kind, a line break, the text.
gboolean reply_with_answer(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer data) {
  const std::string message = "json\n" + static_cast<Bench*>(data)->answer;
  webkit_script_message_reply_return_error_message(reply, message.c_str());
  return TRUE;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// One line per way: its median and its ratio to the way named `reference`,
// or to the fastest when none is named.
void print_medians(const mivora::json::Value& samples_per_way, const char* reference_text, const char* reference) {
  std::vector<std::pair<std::string, double>> ways;
  double fastest = 0;
  for (const auto& [name, samples] : samples_per_way.items()) {
    ways.emplace_back(name, median(samples.get<std::vector<double>>()));
    if (fastest == 0 || ways.back().second < fastest) fastest = ways.back().second;
  }
  double against = fastest;
  for (const auto& [name, figure] : ways) {
    if (reference && name == reference) against = figure;
  }
  for (const auto& [name, figure] : ways) {
    std::printf("  %-44s %8.1f ms, %.2fx %s\n", name.c_str(), figure, figure / against, reference_text);
  }
}

// Prints the page's figures and ends the main loop.
void report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto parsed = mivora::json::parse(text);
  g_free(text);
  gtk_main_quit();
  if (!parsed || !parsed.value().is_object()) {
    std::fprintf(stderr, "bridge_transport_bench: the page sent no figures\n");
    return;
  }
  const mivora::json::Value& figures = parsed.value();
  if (figures.contains("failure")) {
    std::fprintf(stderr, "bridge_transport_bench: %s\n", figures["failure"].dump().c_str());
    return;
  }
  mivora::bench::print_machine_load();
  std::printf("a %.1f MB text from the page to native code and back, median per way:\n",
              figures["bytes"].get<double>() / 1e6);
  print_medians(figures["ways"], "the fastest", nullptr);
  std::printf("the same text as a large answer to a small call, parsed in the page, median per way:\n");
  print_medians(figures["answers"], "the floor", "loopback HTTP GET, text then parse (floor)");
  bench->exit_code = 0;
}

void answer_over_http(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const std::string& answer = static_cast<Bench*>(data)->answer;
  soup_message_headers_append(soup_server_message_get_response_headers(message), "Access-Control-Allow-Origin", "*");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, answer.data(), answer.size());
}

void echo_over_http(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
  soup_message_headers_append(response_headers, "Access-Control-Allow-Origin", "*");
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  gsize length = 0;
  const void* bytes = g_bytes_get_data(body, &length);
  soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, static_cast<const char*>(bytes),
                                   length);
  g_bytes_unref(body);
}

// An echo server on 127.0.0.1 with a thread and main loop of its own, as a
// program's loopback server would run. Returns its origin, empty when no
// port could be had.
std::string start_loopback_echo(GMainLoop* loop, std::thread& runner, Bench& bench) {
  std::promise<std::string> listening;
  std::future<std::string> origin = listening.get_future();
  runner = std::thread([loop, &bench, listening = std::move(listening)]() mutable {
    GMainContext* context = g_main_loop_get_context(loop);
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, "/echo", echo_over_http, nullptr, nullptr);
    soup_server_add_handler(server, "/answer", answer_over_http, &bench, nullptr);
    GError* error = nullptr;
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(server);
      const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      listening.set_value("http://127.0.0.1:" + std::to_string(port));
      g_main_loop_run(loop);
    } else {
      g_error_free(error);
      listening.set_value("");
    }
    g_object_unref(server);
    g_main_context_pop_thread_default(context);
  });
  return origin.get();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc == 2 ? std::atoi(argv[1]) : kDefaultRuns;
  if (runs < 1 || runs > kMaxRuns || argc > 2) {
    std::fprintf(stderr, "usage: bridge_transport_bench [RUNS] (RUNS from 1 to %d)\n", kMaxRuns);
    return 2;
  }
  gtk_init(&argc, &argv);
  GMainContext* server_context = g_main_context_new();
  GMainLoop* server_loop = g_main_loop_new(server_context, FALSE);
  std::thread server;
  Bench bench;
  const std::string loopback = start_loopback_echo(server_loop, server, bench);
  if (loopback.empty()) {
    server.join();
    std::fprintf(stderr, "bridge_transport_bench: no loopback port\n");
    return 1;
  }
  bench.page = kPageTemplate;
  for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"@RUNS@", std::to_string(runs)},
                                           {"@LOOPBACK@", loopback},
                                           {"@REPLY@", kReplyHandler},
                                           {"@KEEP@", kKeepHandler},
                                           {"@ANSWER@", kAnswerHandler},
                                           {"@DONE@", kDoneHandler}}) {
    bench.page = replaced(std::move(bench.page), placeholder, value);
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_scheme, &bench, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kReplyHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kReplyHandler).c_str(),
                   G_CALLBACK(reply_with_echo), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kKeepHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kKeepHandler).c_str(),
                   G_CALLBACK(keep_answer), &bench);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kAnswerHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kAnswerHandler).c_str(),
                   G_CALLBACK(reply_with_answer), &bench);
  webkit_user_content_manager_register_script_message_handler(content, kDoneHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kDoneHandler).c_str(),
                   G_CALLBACK(report), &bench);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kScheme) + "://bench/index.html").c_str());
  gtk_main();
  g_main_loop_quit(server_loop);
  server.join();
  g_main_loop_unref(server_loop);
  g_main_context_unref(server_context);
  return bench.exit_code;
}
