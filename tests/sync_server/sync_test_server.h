// A sync server for tests: it speaks the client's "/v1" protocol on
// 127.0.0.1 over plain HTTP, keeps every library in memory, logs every
// request it reads, and misbehaves on demand (faults). Tests link it and run
// it inside their own process; sync_test_server_main.cpp runs it on its own.
//
// What the server does that clients rely on:
//   - one library per binding: its id, title, epoch, entity map, numbered
//     events, devices (each with its credential and last client_seq), the
//     receipts of every operation by op_id (a resent operation gets its
//     first receipt again), unfinished uploads and the media originals;
//   - a command is accepted when every change's "before" equals the
//     library's current value (absent equals null), else it is a conflict
//     receipt naming the first differing entity and its current value; an
//     accepted command becomes an event that the feed sends to every device,
//     the sending one included;
//   - snapshot pages hold at most `page_entities` entities in key order, the
//     last key as "next_after"; a page asked for at another server_seq than
//     the library's current one answers 409, as does any other epoch.
//
// Threads: every public call may come from any thread; requests are served
// one thread per connection, each connection closed after its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <mivora/entity_map.h>

namespace mivora::testing {

struct SyncFault {
  enum class Kind {
    Drop,              // the request takes effect, the connection closes without an answer
    Delay,             // the answer waits for `delay` or until release_delays()
    Repeat,            // the request takes effect twice; the second answer is sent
    Reorder,           // a feed page lists its events in reverse order
    Truncate,          // the answer declares its length, sends `bytes` of it and closes
    Oversize,          // a 200 answer padded with blanks to `bytes` bytes
    Status,            // `status` with `body`, the request without effect
    WrongEpoch,        // a snapshot page or feed page names another epoch
    SnapshotRequired,  // 409 {"code":"snapshot_required"}, the request without effect
  };

  Kind kind = Kind::Status;
  // Which requests it hits: the method (empty: any) and the start of the path.
  std::string method;
  std::string path_prefix = "/";
  // How many matching requests it hits before it is spent.
  int times = 1;
  int status = 500;
  std::string body;
  std::size_t bytes = 0;
  std::chrono::milliseconds delay{std::chrono::hours(1)};
};

struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty when none
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  std::string body;
};

struct SyncServerSettings {
  std::size_t page_entities = 500;
  std::size_t page_events = 100;
  std::size_t chunk_bytes = 1'048'576;
  // Serves "/test/…" for a test that drives the server from another process:
  // POST "/test/pairing-code" → {"code"} for the first library,
  // POST "/test/fault" with {"kind": "drop"|"delay"|"repeat"|"reorder"|
  // "truncate"|"oversize"|"status"|"wrong_epoch"|"snapshot_required",
  // "method", "path_prefix", "times", "status", "body", "bytes", "delay_ms"},
  // POST "/test/revoke-pairing" with {"code"}: the code no longer pairs and
  // the device it paired no longer syncs,
  // POST "/test/release" (release_delays), GET "/test/library" → {"id",
  // "epoch", "entities"} of the first library.
  bool control_endpoints = false;
};

// The fault named by its "/test/fault" text.
std::optional<SyncFault::Kind> fault_kind(std::string_view name);

class SyncTestServer {
 public:
  explicit SyncTestServer(SyncServerSettings settings = {});
  ~SyncTestServer();
  SyncTestServer(const SyncTestServer&) = delete;
  SyncTestServer& operator=(const SyncTestServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/".
  std::string address() const;

  // A new empty library at epoch 1; its id.
  std::string create_library(const std::string& title);
  // A single-use pairing code ("pair1." and random letters) for the library.
  std::string pairing_code(const std::string& library_id);
  // A device of the library, paired without a code; its credential.
  std::string add_device(const std::string& library_id);
  // Replaces the library's content as one event (what another device would
  // have committed), without a receipt.
  void commit_entities(const std::string& library_id, const EntityMap& entities);
  // The library as restored from a backup on the server: a new epoch.
  void restore(const std::string& library_id);
  // Adds an event that tells clients to take a fresh snapshot.
  void add_snapshot_marker(const std::string& library_id);

  EntityMap entities(const std::string& library_id) const;
  std::int64_t epoch(const std::string& library_id) const;
  std::int64_t last_client_seq(const std::string& library_id, const std::string& token) const;
  bool holds_original(const std::string& hash) const;
  void put_original(const std::string& bytes);

  void inject(SyncFault fault);
  void clear_faults();
  // Ends every Delay now and from now on, until the next inject.
  void release_delays();

  std::vector<LoggedRequest> log() const;
  void clear_log();
  // Waits until `count` requests have been read since the start (clearing
  // the log does not reset the count).
  void wait_for_requests(std::size_t count) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mivora::testing
