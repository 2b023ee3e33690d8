/*
 * Runs a small HTTP/1.1 sync server on the loopback interface for tests, with one request per
 * connection. An acceptor thread hands each connection to a detached thread that reads the
 * request, logs it, claims any matching injected fault and builds the reply while holding the
 * single state mutex, then sends the reply with the lock released. Each library keeps its
 * entities, a numbered event log, paired devices, stored command receipts and partial uploads, and
 * the public test methods seed and inspect that same state under the same mutex. Faults change the
 * reply by dropping, delaying, repeating, reordering, truncating or padding it, or by replacing it
 * outright. The destructor stops the acceptor, then waits for every connection thread to finish
 * before closing descriptors.
 */
#include "sync_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>

#include <mivora/changes.h>
#include <mivora/json.h>
#include <mivora/media.h>

namespace mivora::testing {

namespace {

// A reply before it is written out; `answer` adds the status line, length and close headers.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A paired device. The bearer token is the only credential, and `last_client_seq` is the highest
// client_seq seen from it in any command, accepted or not.
struct Device {
  std::string id;
  std::string token;
  std::int64_t last_client_seq = 0;
};

// One entry in a library's change log. It carries either a list of changes or, with `changes`
// empty, the snapshot marker flag.
struct Event {
  std::int64_t server_seq = 0;
  std::optional<std::vector<Change>> changes;
  bool snapshot_marker = false;
};

// A staged upload keyed by device and op id. `descriptor` is the raw POST body, so an identical
// repeat resumes instead of restarting, and `bytes` grows chunk by chunk toward `length`.
struct Upload {
  std::string descriptor;
  std::uint64_t length = 0;
  std::string sha256;
  std::string bytes;
};

// `server_seq` always equals the seq of the newest event, because both `add_event` and
// `add_snapshot_marker` take the next number from it. `receipts` is keyed "device id/lowercased op
// id".
struct Library {
  std::string id;
  std::string title;
  std::int64_t epoch = 1;
  std::int64_t server_seq = 0;
  EntityMap entities;
  std::vector<Event> events;
  std::vector<Device> devices;
  std::map<std::string, json::Value> receipts;
  std::map<std::string, Upload> uploads;
};

// One generator per thread, so connection threads never share generator state. The alphabet must
// not be empty, or the distribution's upper bound wraps.
std::string random_text(std::size_t length, std::string_view alphabet) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t index = 0; index < length; ++index) text += alphabet[pick(generator)];
  return text;
}

// Builds a version-4 UUID layout from 32 random hex digits: position 12 is forced to the version
// digit, and position 16 is reduced to one of four variant digits by its character code modulo 4.
std::string new_uuid() {
  std::string hex = random_text(32, "0123456789abcdef");
  hex[12] = '4';
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string digest_of(std::string_view bytes) {
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Reply json_reply(int status, const json::Value& value) { return {status, json::serialize(value)}; }

Reply code_reply(int status, const char* code) { return json_reply(status, json::Value::object({{"code", code}})); }

// Splits on '&' and then on the first '='. Only values are percent- and plus-decoded, keys are
// kept as written, and a later duplicate key overwrites an earlier one. A pair with no '=' becomes
// a key with an empty value. A '%' not followed by two hex digits is kept literally, so "a=%zz"
// yields "%zz".
std::map<std::string, std::string> query_pairs(const std::string& query) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    std::string decoded;
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (value[index] == '+') {
        decoded += ' ';
      } else if (value[index] == '%' && index + 2 < value.size() && std::isxdigit(value[index + 1]) &&
                 std::isxdigit(value[index + 2])) {
        decoded += static_cast<char>(std::stoi(value.substr(index + 1, 2), nullptr, 16));
        index += 2;
      } else {
        decoded += value[index];
      }
    }
    pairs[pair.substr(0, equals)] = decoded;
    start = end + 1;
  }
  return pairs;
}

// Requires the whole value to be a decimal integer: "12" gives 12, while "12x" consumes only two
// of three characters and gives nullopt. Overflow, an empty value or a missing key also give
// nullopt, so the callers answer 400 rather than throw.
std::optional<std::int64_t> number_of(const std::map<std::string, std::string>& pairs, const char* key) {
  auto found = pairs.find(key);
  if (found == pairs.end() || found->second.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    long long number = std::stoll(found->second, &used);
    if (used != found->second.size()) return std::nullopt;
    return number;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Any status not listed, such as 500 from a Status fault, gets the generic phrase "Status".
const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    default: return "Status";
  }
}

// Loops because a single send may write only part of the buffer. MSG_NOSIGNAL turns a peer that
// already hung up into a false return instead of a SIGPIPE. A zero return also counts as failure.
bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Header names are matched case-insensitively by lowering them on read. The unsigned char cast
// keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Shared by the acceptor, every connection thread and the public test methods. `changed` is
// signalled when a request is read, a connection closes, delays are released or the server stops.
struct SyncTestServer::State {
  SyncServerSettings settings;
  int listener = -1;
  int stop_pipe[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;
  // Counts detached connection threads still running, so the destructor can wait for them before
  // closing descriptors they poll.
  int open_connections = 0;  // guarded by mutex
  // Counts every request read since construction. `clear_log` does not reset it.
  std::size_t requests_read = 0;  // guarded by mutex

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  // Set by a release and cleared again by each newly added fault, so an earlier release never lets
  // a later Delay fault through at once.
  bool delays_released = false;
  std::map<std::string, Library> libraries;
  // Single-use codes: `pair` erases a code once it is used.
  std::map<std::string, std::string> pairing_codes;  // code -> library id
  // Kept after pairing so `revoke_pairing` can still find and remove the device that a used code
  // created.
  std::map<std::string, std::string> device_of_code;  // used code -> device id
  // Media originals keyed by the digest of their bytes; `media` rejects a PUT whose body does not
  // hash to its path.
  std::map<std::string, std::string> originals;      // hash -> bytes
  std::vector<SyncFault> faults;
  std::vector<LoggedRequest> log;

  void accept_loop();
  void serve(int socket);
  std::optional<LoggedRequest> read_request(int socket);
  std::optional<SyncFault> take_fault(const LoggedRequest& request);
  void answer(int socket, const LoggedRequest& request, Reply reply, const std::optional<SyncFault>& fault);

  // Everything below runs under `mutex`.
  Reply handle(const LoggedRequest& request, const std::optional<SyncFault>& fault);
  // Returns the library and device whose token matches the bearer token, or two nulls.
  std::pair<Library*, Device*> authorise(const LoggedRequest& request);
  Reply control(const LoggedRequest& request);
  // Throws nlohmann's exceptions for values of the wrong type.
  Reply add_fault(const LoggedRequest& request);
  Reply pair(const LoggedRequest& request);
  Reply revoke_pairing(const LoggedRequest& request);
  Reply identity(Library& library, Device& device);
  Reply snapshot_page(Library& library, const LoggedRequest& request, bool wrong_epoch);
  Reply commands(Library& library, Device& device, const LoggedRequest& request);
  Reply changes(Library& library, const LoggedRequest& request, bool wrong_epoch, bool reorder);
  Reply upload(Library& library, Device& device, const LoggedRequest& request, const std::string& rest);
  Reply media(const LoggedRequest& request, const std::string& hash);
  json::Value apply(Library& library, Device& device, const json::Value& record);
  void add_event(Library& library, std::vector<Change> changes);
};

// Binds port 0 on loopback so the kernel picks a free port, then reads it back with getsockname.
// The acceptor starts last, once the listener is ready.
SyncTestServer::SyncTestServer(SyncServerSettings settings) : state_(std::make_unique<State>()) {
  state_->settings = settings;
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listener < 0 || ::pipe2(state_->stop_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("sync test server: no socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 64) != 0 ||
      ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("sync test server: cannot listen");
  }
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

// The order matters. Setting `stopping` and notifying first wakes delayed answers and
// `wait_for_requests`, and the pipe byte is never read, so it stays readable and wakes every poll
// in the acceptor and in each `read_request`. Only after all connection threads are gone is it
// safe to close the listener and the pipe they poll.
SyncTestServer::~SyncTestServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  char wake = 1;
  (void)!::write(state_->stop_pipe[1], &wake, 1);
  state_->acceptor.join();
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->open_connections == 0; });
  }
  ::close(state_->listener);
  ::close(state_->stop_pipe[0]);
  ::close(state_->stop_pipe[1]);
}

std::uint16_t SyncTestServer::port() const { return state_->port; }

std::string SyncTestServer::address() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }

// Watches the listener and the stop pipe together, so shutdown interrupts an idle accept. A failed
// poll, such as one interrupted by a signal, or a failed accept just retries.
void SyncTestServer::State::accept_loop() {
  for (;;) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    {
      std::lock_guard lock(mutex);
      // Counted before the thread starts, so the destructor cannot see zero while a connection is
      // still about to be served.
      ++open_connections;
    }
    std::thread([this, socket] {
      serve(socket);
      ::close(socket);
      std::lock_guard lock(mutex);
      --open_connections;
      changed.notify_all();
    }).detach();
  }
}

// Reads until the blank line that ends the headers, then reads until Content-Length body bytes
// follow it; with no length header the body is empty. Any read failure, a closed peer, a stop
// signal, a request line without two spaces or a length that is not all digits yields nullopt, and
// `serve` then sends nothing. Bytes past the body are ignored.
std::optional<LoggedRequest> SyncTestServer::State::read_request(int socket) {
  std::string received;
  std::size_t header_end = std::string::npos;
  char buffer[65536];
  auto read_more = [&]() {
    pollfd waits[2] = {{socket, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) <= 0 || waits[1].revents) return false;
    ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
    return true;
  };
  while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return std::nullopt;
  }
  LoggedRequest request;
  std::size_t line_end = received.find("\r\n");
  std::string line = received.substr(0, line_end);
  std::size_t first_space = line.find(' ');
  std::size_t second_space = line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = line.substr(0, first_space);
  std::string target = line.substr(first_space + 1, second_space - first_space - 1);
  std::size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  std::size_t position = line_end + 2;
  while (position < header_end) {
    std::size_t next = received.find("\r\n", position);
    std::string header = received.substr(position, next - position);
    std::size_t colon = header.find(':');
    // Lines without a colon are skipped. Values are trimmed of spaces only, and a repeated header
    // name keeps its last value.
    if (colon != std::string::npos) {
      std::size_t value_start = header.find_first_not_of(' ', colon + 1);
      std::size_t value_end = header.find_last_not_of(' ');
      request.headers[lower(header.substr(0, colon))] =
          value_start == std::string::npos || value_end < value_start
              ? ""
              : header.substr(value_start, value_end - value_start + 1);
    }
    position = next + 2;
  }
  std::size_t body_length = 0;
  if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
    char* end = nullptr;
    body_length = std::strtoull(length->second.c_str(), &end, 10);
    if (end == length->second.c_str() || *end != '\0') return std::nullopt;
  }
  std::size_t body_start = header_end + 4;
  while (received.size() < body_start + body_length) {
    if (!read_more()) return std::nullopt;
  }
  request.body = received.substr(body_start, body_length);
  return request;
}

// The first queued fault whose method (empty matches any) and path prefix both match wins. Each
// hit uses up one of its `times` and the fault is dropped at zero, so a fault set to times 0 or
// less still fires once.
std::optional<SyncFault> SyncTestServer::State::take_fault(const LoggedRequest& request) {
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    if (!fault->method.empty() && fault->method != request.method) continue;
    if (request.path.rfind(fault->path_prefix, 0) != 0) continue;
    SyncFault hit = *fault;
    if (--fault->times <= 0) faults.erase(fault);
    return hit;
  }
  return std::nullopt;
}

// The fault is claimed and the reply built in one locked step, so two concurrent requests cannot
// both take a single-use fault. The lock is released before `answer`, because a Delay fault waits
// there on the same mutex.
void SyncTestServer::State::serve(int socket) {
  auto request = read_request(socket);
  if (!request) return;
  std::optional<SyncFault> fault;
  Reply reply;
  {
    std::lock_guard lock(mutex);
    log.push_back(*request);
    ++requests_read;
    fault = take_fault(*request);
    // A request the server cannot read (a path number that is no number) is
    // the client's fault, answered as such rather than ending the tests.
    try {
      reply = handle(*request, fault);
      // Repeat runs the handler a second time and sends only the second reply. Commands are
      // applied twice, and the second pass finds the stored receipt and returns it unchanged.
      if (fault && fault->kind == SyncFault::Kind::Repeat) reply = handle(*request, fault);
    } catch (const std::exception&) {
      reply = code_reply(400, "bad_request");
    }
  }
  changed.notify_all();
  answer(socket, *request, std::move(reply), fault);
}

// Drop sends nothing, and the caller then closes the socket. Delay waits for its duration, a
// release or shutdown, whichever comes first. Oversize pads only successful bodies with spaces up
// to `bytes`. Truncate advertises the full length but sends at most `bytes` of the body and
// closes.
void SyncTestServer::State::answer(int socket, const LoggedRequest& request, Reply reply,
                                   const std::optional<SyncFault>& fault) {
  using Kind = SyncFault::Kind;
  if (fault && fault->kind == Kind::Drop) return;
  if (fault && fault->kind == Kind::Delay) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, fault->delay, [&] { return stopping || delays_released; });
  }
  if (fault && fault->kind == Kind::Oversize && reply.status == 200 && reply.body.size() < fault->bytes) {
    reply.body.append(fault->bytes - reply.body.size(), ' ');
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
  if (reply.status != 204) {
    head += "content-type: " + reply.content_type + "\r\ncontent-length: " + std::to_string(reply.body.size()) +
            "\r\n";
  }
  if (reply.status == 302) head += "location: /elsewhere/\r\n";
  head += "connection: close\r\n\r\n";
  // HEAD keeps the GET headers, including the full content-length, but omits the body.
  bool with_body = request.method != "HEAD" && reply.status != 204;
  if (fault && fault->kind == Kind::Truncate) {
    send_all(socket, head + reply.body.substr(0, std::min(fault->bytes, reply.body.size())));
    return;
  }
  send_all(socket, with_body ? head + reply.body : head);
  ::shutdown(socket, SHUT_WR);
  // Drains what the client still sends, so the close never resets the answer.
  char sink[4096];
  pollfd wait{socket, POLLIN, 0};
  while (::poll(&wait, 1, 1000) > 0 && ::recv(socket, sink, sizeof sink, 0) > 0) {
  }
}

// Scans every device of every library; an empty token never matches even if a device somehow held
// one.
std::pair<Library*, Device*> SyncTestServer::State::authorise(const LoggedRequest& request) {
  auto header = request.headers.find("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (header == request.headers.end() || header->second.rfind(kBearer, 0) != 0) return {nullptr, nullptr};
  std::string token = header->second.substr(kBearer.size());
  for (auto& [id, library] : libraries) {
    for (Device& device : library.devices) {
      if (!token.empty() && device.token == token) return {&library, &device};
    }
  }
  return {nullptr, nullptr};
}

// Status and SnapshotRequired faults replace the reply before routing or authorisation, so they
// also hit unknown paths and unauthorised callers. WrongEpoch and Reorder only alter the snapshot
// and changes replies.
Reply SyncTestServer::State::handle(const LoggedRequest& request, const std::optional<SyncFault>& fault) {
  using Kind = SyncFault::Kind;
  if (fault && fault->kind == Kind::Status) return {fault->status, fault->body};
  if (fault && fault->kind == Kind::SnapshotRequired) return code_reply(409, "snapshot_required");
  bool wrong_epoch = fault && fault->kind == Kind::WrongEpoch;
  bool reorder = fault && fault->kind == Kind::Reorder;

  // Control endpoints need no token and ignore the method, and they exist only when the settings
  // enable them.
  if (settings.control_endpoints && request.path.rfind("/test/", 0) == 0) return control(request);
  if (request.method == "POST" && request.path == "/v1/devices/pair") return pair(request);
  constexpr std::string_view kMedia = "/v1/media/";
  if (request.path.rfind(kMedia, 0) == 0) {
    // Media is shared across libraries: any paired device may read or store any original.
    if (!authorise(request).first) return code_reply(401, "unauthorized");
    return media(request, request.path.substr(kMedia.size()));
  }
  auto [library, device] = authorise(request);
  if (!library) return code_reply(401, "unauthorized");
  if (request.method == "GET" && request.path == "/v1/library") return identity(*library, *device);
  if (request.method == "GET" && request.path == "/v1/sync/workspace") {
    return snapshot_page(*library, request, wrong_epoch);
  }
  if (request.method == "POST" && request.path == "/v1/sync/commands") return commands(*library, *device, request);
  if (request.method == "GET" && request.path == "/v1/sync/changes") {
    return changes(*library, request, wrong_epoch, reorder);
  }
  constexpr std::string_view kUploads = "/v1/sync/uploads/";
  if (request.path.rfind(kUploads, 0) == 0) {
    return upload(*library, *device, request, request.path.substr(kUploads.size()));
  }
  return code_reply(404, "not_found");
}

// Always acts on the library with the smallest id in map order. Ids are random UUIDs, so with
// several libraries which one that is varies between runs.
Reply SyncTestServer::State::control(const LoggedRequest& request) {
  if (libraries.empty()) return code_reply(404, "no_library");
  Library& first = libraries.begin()->second;
  if (request.path == "/test/pairing-code") {
    std::string code = "pair1." + random_text(24, "abcdefghijklmnopqrstuvwxyz");
    pairing_codes[code] = first.id;
    return json_reply(200, json::Value::object({{"code", code}}));
  }
  if (request.path == "/test/release") {
    delays_released = true;
    return {204, ""};
  }
  if (request.path == "/test/library") {
    return json_reply(200, json::Value::object({{"id", first.id}, {"epoch", first.epoch},
                                                {"entities", json::Value(first.entities)}}));
  }
  if (request.path == "/test/revoke-pairing") return revoke_pairing(request);
  if (request.path == "/test/fault") {
    try {
      return add_fault(request);
    } catch (const json::Value::exception&) {
      return code_reply(400, "bad_request");
    }
  }
  return code_reply(404, "not_found");
}

// Missing fields take defaults: any method, prefix "/", one use, status 500, empty body, zero
// bytes. The delay is left at the SyncFault default unless delay_ms is given.
Reply SyncTestServer::State::add_fault(const LoggedRequest& request) {
  {
    auto body = json::parse(request.body);
    if (!body || !body.value().is_object()) return code_reply(400, "bad_request");
    const json::Value& spec = body.value();
    auto kind = fault_kind(spec.value("kind", std::string()));
    if (!kind) return code_reply(400, "unknown_fault");
    SyncFault fault;
    fault.kind = *kind;
    fault.method = spec.value("method", std::string());
    fault.path_prefix = spec.value("path_prefix", std::string("/"));
    fault.times = spec.value("times", 1);
    fault.status = spec.value("status", 500);
    fault.body = spec.value("body", std::string());
    fault.bytes = spec.value("bytes", std::size_t{0});
    if (spec.contains("delay_ms")) fault.delay = std::chrono::milliseconds(spec.value("delay_ms", 0));
    delays_released = false;
    faults.push_back(std::move(fault));
    return {204, ""};
  }
}

// The code can no longer pair, and the device it paired can no longer sync.
Reply SyncTestServer::State::revoke_pairing(const LoggedRequest& request) {
  // Unknown or already-revoked codes still answer 204. The device is removed from every library,
  // so its token stops authorising at once, but its `device_of_code` entry stays.
  auto body = json::parse(request.body);
  if (!body || !body.value().is_object() || !body.value().contains("code") ||
      !body.value()["code"].is_string()) {
    return code_reply(400, "bad_request");
  }
  std::string code = body.value()["code"].get<std::string>();
  pairing_codes.erase(code);
  auto paired = device_of_code.find(code);
  if (paired == device_of_code.end()) return {204, ""};
  for (auto& [id, library] : libraries) {
    std::erase_if(library.devices, [&](const Device& device) { return device.id == paired->second; });
  }
  return {204, ""};
}

// A code works once: it is erased on success and recorded in `device_of_code` for revocation. A
// code whose library id is unknown makes `at` throw, which `serve` answers as 400.
Reply SyncTestServer::State::pair(const LoggedRequest& request) {
  auto body = json::parse(request.body);
  if (!body || !body.value().is_object() || !body.value().contains("code") ||
      !body.value()["code"].is_string()) {
    return code_reply(400, "bad_request");
  }
  auto code = pairing_codes.find(body.value()["code"].get<std::string>());
  if (code == pairing_codes.end()) return code_reply(401, "unknown_code");
  Library& library = libraries.at(code->second);
  Device device{new_uuid(), random_text(40, "abcdefghijklmnopqrstuvwxyz0123456789"), 0};
  device_of_code[code->first] = device.id;
  pairing_codes.erase(code);
  library.devices.push_back(device);
  return json_reply(200, json::Value::object({{"token", device.token}}));
}

Reply SyncTestServer::State::identity(Library& library, Device& device) {
  return json_reply(200, json::Value::object({{"id", library.id},
                                              {"title", library.title},
                                              {"device_id", device.id},
                                              {"sync_epoch", library.epoch},
                                              {"last_client_seq", device.last_client_seq}}));
}

// Pages through entities in key order. A first page needs no "after". Every later page must name
// "at" equal to the current server_seq, so any commit between pages yields snapshot_moved and the
// client restarts. With page_entities 2 and keys a, b, c: the first page holds a and b with
// next_after "b", and after=b starts strictly past b, returning c with next_after null.
Reply SyncTestServer::State::snapshot_page(Library& library, const LoggedRequest& request, bool wrong_epoch) {
  auto pairs = query_pairs(request.query);
  auto start = library.entities.begin();
  if (auto after = pairs.find("after"); after != pairs.end()) {
    auto at = number_of(pairs, "at");
    if (!at || *at != library.server_seq) return code_reply(409, "snapshot_moved");
    start = library.entities.upper_bound(after->second);
  }
  json::Value entities = json::Value::object();
  auto end = start;
  for (std::size_t count = 0; end != library.entities.end() && count < settings.page_entities; ++end, ++count) {
    entities[end->first] = end->second;
  }
  json::Value page = json::Value::object({{"sync_epoch", library.epoch + (wrong_epoch ? 1 : 0)},
                                          {"server_seq", library.server_seq},
                                          {"entities", std::move(entities)}});
  // Null once the page reaches the last entity, including when it ends exactly on it; an empty
  // page with start at the end also gives null.
  page["next_after"] = end == library.entities.end() ? json::Value(nullptr) : json::Value(std::prev(end)->first);
  return json_reply(200, page);
}

// The event is numbered after the entities are updated, so `server_seq` and the entity map change
// together under the lock. An empty change list still takes a new seq.
void SyncTestServer::State::add_event(Library& library, std::vector<Change> changes) {
  overlay(library.entities, changes);
  library.events.push_back({++library.server_seq, std::move(changes), false});
}

// Records with a non-string op_id or non-integer client_seq are rejected as malformed without
// being stored or raising last_client_seq. All others are stored by device and case-folded op id,
// so a retry, even with different case or content, returns the first receipt.
json::Value SyncTestServer::State::apply(Library& library, Device& device, const json::Value& record) {
  const json::Value* op_id = record.is_object() && record.contains("op_id") ? &record["op_id"] : nullptr;
  const json::Value* client_seq =
      record.is_object() && record.contains("client_seq") ? &record["client_seq"] : nullptr;
  json::Value receipt = json::Value::object();
  receipt["op_id"] = op_id ? *op_id : json::Value(nullptr);
  receipt["client_seq"] = client_seq ? *client_seq : json::Value(nullptr);
  if (!op_id || !op_id->is_string() || !client_seq || !client_seq->is_number_integer()) {
    receipt["status"] = "rejected";
    receipt["code"] = "malformed";
    return receipt;
  }
  std::string key = device.id + "/" + lower(op_id->get<std::string>());
  if (auto earlier = library.receipts.find(key); earlier != library.receipts.end()) return earlier->second;
  const json::Value* command = record.contains("command") ? &record["command"] : nullptr;
  auto changes = command && command->is_object() && command->contains("changes")
                     ? changes_from_json((*command)["changes"])
                     : Result<std::vector<Change>, std::string>(err(std::string("no changes")));
  // A missing, unparsable or non-workspace_commit command is rejected, but the receipt is still
  // stored and client_seq still raises last_client_seq.
  if (!changes || !command->contains("type") || (*command)["type"] != "workspace_commit") {
    receipt["status"] = "rejected";
    receipt["code"] = "malformed";
  } else {
    receipt["status"] = "accepted";
    // Every change's `before` must equal the current value, with null meaning absent. The first
    // mismatch makes the whole command a conflict naming that entity and its current value, and
    // nothing is applied.
    for (const Change& change : changes.value()) {
      auto current = library.entities.find(change.key);
      json::Value now = current == library.entities.end() ? json::Value(nullptr) : current->second;
      json::Value before = change.before ? *change.before : json::Value(nullptr);
      if (!json::equal(now, before)) {
        receipt["status"] = "conflict";
        receipt["code"] = "stale_before";
        receipt["entity"] = change.key;
        receipt["current"] = now;
        break;
      }
    }
    if (receipt["status"] == "accepted") {
      add_event(library, std::move(changes).value());
      receipt["server_seq"] = library.server_seq;
    }
  }
  device.last_client_seq = std::max(device.last_client_seq, client_seq->get<std::int64_t>());
  library.receipts[key] = receipt;
  return receipt;
}

Reply SyncTestServer::State::commands(Library& library, Device& device, const LoggedRequest& request) {
  auto body = json::parse(request.body);
  if (!body || !body.value().is_object() || !body.value().contains("commands") ||
      !body.value()["commands"].is_array()) {
    return code_reply(400, "bad_request");
  }
  // Compared as JSON values, so a missing sync_epoch (null) also answers 409.
  if (body.value()["sync_epoch"] != library.epoch) return code_reply(409, "epoch");
  json::Value results = json::Value::array();
  // Records apply in order, so later commands in one batch see the changes of earlier ones.
  for (const json::Value& record : body.value()["commands"]) results.push_back(apply(library, device, record));
  return json_reply(200, json::Value::object({{"results", std::move(results)}}));
}

// Returns events with seq above "after", at most page_events of them. `more` is true only when
// another event lies beyond the page, and next_after stays at "after" when none follow. With after
// 3, page_events 2 and events 4 to 6: events 4 and 5, next_after 5, more true.
Reply SyncTestServer::State::changes(Library& library, const LoggedRequest& request, bool wrong_epoch,
                                     bool reorder) {
  auto pairs = query_pairs(request.query);
  auto epoch = number_of(pairs, "sync_epoch");
  auto after = number_of(pairs, "after");
  if (!after || !epoch) return code_reply(400, "bad_request");
  if (*epoch != library.epoch) return code_reply(409, "epoch");
  json::Value events = json::Value::array();
  std::int64_t next_after = *after;
  bool more = false;
  for (const Event& event : library.events) {
    if (event.server_seq <= *after) continue;
    if (events.size() == settings.page_events) {
      more = true;
      break;
    }
    json::Value element = json::Value::object({{"server_seq", event.server_seq}});
    if (event.changes) element["workspace"] = changes_to_json(*event.changes);
    if (event.snapshot_marker) element["workspace_snapshot"] = true;
    events.push_back(std::move(element));
    next_after = event.server_seq;
  }
  // Reverses the order within this page only; next_after still names the highest seq.
  if (reorder) std::reverse(events.begin(), events.end());
  return json_reply(200, json::Value::object({{"sync_epoch", library.epoch + (wrong_epoch ? 1 : 0)},
                                              {"next_after", next_after},
                                              {"more", more},
                                              {"changes", std::move(events)}}));
}

// `rest` is "<op_id>" to declare, "<op_id>/chunks/<n>" to send a chunk or "<op_id>/commit" to
// finish.
Reply SyncTestServer::State::upload(Library& library, Device& device, const LoggedRequest& request,
                                    const std::string& rest) {
  std::size_t slash = rest.find('/');
  std::string op_id = rest.substr(0, slash);
  std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
  std::string key = device.id + "/" + op_id;
  if (request.method == "POST" && tail.empty()) {
    auto descriptor = json::parse(request.body);
    if (!descriptor || !descriptor.value().is_object()) return code_reply(400, "bad_request");
    if (descriptor.value()["sync_epoch"] != library.epoch) return code_reply(409, "epoch");
    // Once the op already has a receipt, the upload counts as done: the reply echoes the declared
    // size and returns the stored receipt.
    if (auto earlier = library.receipts.find(key); earlier != library.receipts.end()) {
      return json_reply(200, json::Value::object({{"received", descriptor.value()["bytes"]},
                                                  {"receipt", earlier->second}}));
    }
    Upload& upload = library.uploads[key];
    // An identical descriptor keeps the bytes received so far, so the client resumes from
    // "received". Any other descriptor starts over empty. Missing or mistyped "bytes" or "sha256"
    // throw and `serve` answers 400.
    if (upload.descriptor != request.body) {
      upload = Upload{request.body, descriptor.value()["bytes"].get<std::uint64_t>(),
                      descriptor.value()["sha256"].get<std::string>(), {}};
    }
    return json_reply(200, json::Value::object({{"received", upload.bytes.size()}}));
  }
  auto upload = library.uploads.find(key);
  if (upload == library.uploads.end()) return code_reply(404, "no_upload");
  constexpr std::string_view kChunks = "/chunks/";
  if (request.method == "PUT" && tail.rfind(kChunks, 0) == 0) {
    auto epoch = number_of(query_pairs(request.query), "sync_epoch");
    if (!epoch || *epoch != library.epoch) return code_reply(409, "epoch");
    // Chunk n starts at n × chunk_bytes. With chunk_bytes 4 and 8 bytes held, chunk 2 (offset 8)
    // is appended, chunk 1 (offset 4) is already held and ignored with 204, and chunk 3 (offset
    // 12) leaves a gap and gets 409.
    std::uint64_t chunk = std::stoull(tail.substr(kChunks.size()));
    std::uint64_t start = chunk * settings.chunk_bytes;
    if (start > upload->second.bytes.size()) return code_reply(409, "upload_incomplete");
    if (start == upload->second.bytes.size()) upload->second.bytes += request.body;
    // The oversized bytes stay in the upload, so every later chunk and the commit fail until a new
    // descriptor resets it.
    if (upload->second.bytes.size() > upload->second.length) return code_reply(413, "too_large");
    return {204, ""};
  }
  // The upload must be complete and match its declared digest, and the bytes themselves must parse
  // as one command record. The upload is erased only once all three checks pass, then the record
  // is applied like a normal command.
  if (request.method == "POST" && tail == "/commit") {
    if (upload->second.bytes.size() != upload->second.length) return code_reply(409, "upload_incomplete");
    if (digest_of(upload->second.bytes) != upload->second.sha256) return code_reply(400, "digest");
    auto record = json::parse(upload->second.bytes);
    if (!record) return code_reply(400, "bad_request");
    library.uploads.erase(upload);
    return json_reply(200, apply(library, device, record.value()));
  }
  return code_reply(404, "not_found");
}

// HEAD and GET answer 404 with an empty plain-text body when the hash is unknown. PUT stores only
// when the body hashes to the path's hash, and overwrites any earlier copy.
Reply SyncTestServer::State::media(const LoggedRequest& request, const std::string& hash) {
  auto stored = originals.find(hash);
  if (request.method == "HEAD" || request.method == "GET") {
    if (stored == originals.end()) return {404, "", "text/plain"};
    return {200, request.method == "GET" ? stored->second : std::string(), "application/octet-stream"};
  }
  if (request.method == "PUT") {
    if (digest_of(request.body) != hash) return code_reply(400, "digest");
    originals[hash] = request.body;
    return {204, ""};
  }
  return code_reply(405, "method");
}

// Translates the names accepted by the fault endpoint; any other name gives nullopt.
std::optional<SyncFault::Kind> fault_kind(std::string_view name) {
  using Kind = SyncFault::Kind;
  static const std::map<std::string_view, Kind> kKinds = {
      {"drop", Kind::Drop},         {"delay", Kind::Delay},       {"repeat", Kind::Repeat},
      {"reorder", Kind::Reorder},   {"truncate", Kind::Truncate}, {"oversize", Kind::Oversize},
      {"status", Kind::Status},     {"wrong_epoch", Kind::WrongEpoch},
      {"snapshot_required", Kind::SnapshotRequired}};
  auto found = kKinds.find(name);
  if (found == kKinds.end()) return std::nullopt;
  return found->second;
}

// A new library starts at epoch 1 and server_seq 0 with no entities, devices or events.
std::string SyncTestServer::create_library(const std::string& title) {
  std::lock_guard lock(state_->mutex);
  Library library;
  library.id = new_uuid();
  library.title = title;
  std::string id = library.id;
  state_->libraries.emplace(id, std::move(library));
  return id;
}

std::string SyncTestServer::pairing_code(const std::string& library_id) {
  std::lock_guard lock(state_->mutex);
  std::string code = "pair1." + random_text(24, "abcdefghijklmnopqrstuvwxyz");
  state_->pairing_codes[code] = library_id;
  return code;
}

// Adds a device directly, bypassing pairing. No code refers to it, so `revoke_pairing` can never
// remove it.
std::string SyncTestServer::add_device(const std::string& library_id) {
  std::lock_guard lock(state_->mutex);
  Device device{new_uuid(), random_text(40, "abcdefghijklmnopqrstuvwxyz0123456789"), 0};
  state_->libraries.at(library_id).devices.push_back(device);
  return device.token;
}

void SyncTestServer::commit_entities(const std::string& library_id, const EntityMap& entities) {
  std::lock_guard lock(state_->mutex);
  Library& library = state_->libraries.at(library_id);
  // Records the difference from the current entities to the target set as one event, so clients
  // see it through the changes feed.
  state_->add_event(library, difference(library.entities, entities));
}

// Raises the epoch, so clients on the old epoch get 409 "epoch". Partial uploads are dropped,
// while entities, events and receipts stay.
void SyncTestServer::restore(const std::string& library_id) {
  std::lock_guard lock(state_->mutex);
  Library& library = state_->libraries.at(library_id);
  ++library.epoch;
  library.uploads.clear();
}

void SyncTestServer::add_snapshot_marker(const std::string& library_id) {
  std::lock_guard lock(state_->mutex);
  Library& library = state_->libraries.at(library_id);
  library.events.push_back({++library.server_seq, std::nullopt, true});
}

EntityMap SyncTestServer::entities(const std::string& library_id) const {
  std::lock_guard lock(state_->mutex);
  return state_->libraries.at(library_id).entities;
}

std::int64_t SyncTestServer::epoch(const std::string& library_id) const {
  std::lock_guard lock(state_->mutex);
  return state_->libraries.at(library_id).epoch;
}

// -1 when no device in that library holds the token.
std::int64_t SyncTestServer::last_client_seq(const std::string& library_id, const std::string& token) const {
  std::lock_guard lock(state_->mutex);
  for (const Device& device : state_->libraries.at(library_id).devices) {
    if (device.token == token) return device.last_client_seq;
  }
  return -1;
}

bool SyncTestServer::holds_original(const std::string& hash) const {
  std::lock_guard lock(state_->mutex);
  return state_->originals.contains(hash);
}

void SyncTestServer::put_original(const std::string& bytes) {
  std::lock_guard lock(state_->mutex);
  state_->originals[digest_of(bytes)] = bytes;
}

// Like the fault endpoint, adding a fault clears any earlier release so a new Delay fault waits
// again.
void SyncTestServer::inject(SyncFault fault) {
  std::lock_guard lock(state_->mutex);
  state_->delays_released = false;
  state_->faults.push_back(std::move(fault));
}

void SyncTestServer::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

void SyncTestServer::release_delays() {
  {
    std::lock_guard lock(state_->mutex);
    state_->delays_released = true;
  }
  state_->changed.notify_all();
}

std::vector<LoggedRequest> SyncTestServer::log() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void SyncTestServer::clear_log() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

// Counts every request read since construction, not the log's size, and also returns once the
// server is stopping.
void SyncTestServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->requests_read >= count || state_->stopping; });
}

}  // namespace mivora::testing
