// One sync cycle that pushes about 1,000 queued changes (20 operations, the
// most one cycle sends) and pulls about 1,000 changes another device made,
// against the test sync server on loopback. Prints the time per change and
// the bytes the client sent against the bytes of the changes themselves.
//
// The floor is curl sending the very requests the cycle sent (the same
// command bodies and feed queries, byte for byte) to a second server in the
// same state: what the transport and the server cost without the client's
// own work (reading the outbox, recording receipts, writing the shadow and
// working out the projection).
//
//   sync_cycle_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times on fresh
// servers; the median counts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "bench_support.h"
#include "store/storage.h"
#include "sync/sync_connections.h"
#include "sync/sync_cycle.h"
#include "sync/sync_pairing.h"
#include "sync_test_server.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::Clock;
using mivora::bench::median;
using mivora::bench::milliseconds_since;
using mivora::bench::run_tool;
using mivora::json::Value;
using mivora::testing::LoggedRequest;
using mivora::testing::SyncServerSettings;
using mivora::testing::SyncTestServer;

constexpr int kOperations = 20;
constexpr int kNotesPerOperation = 25;  // a note is two changes: the card and its place
constexpr int kRuns = 3;
constexpr const char* kCommandsPath = "/v1/sync/commands";
constexpr const char* kFeedPath = "/v1/sync/changes";

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "sync_cycle_bench: " << why << "\n";
  std::exit(1);
}

// A board of notes by number, each placed by its own number and listed in
// number order, so a device adding notes of higher numbers never touches an
// entity another device holds.
Value notes_board(const std::map<int, std::string>& notes) {
  Value objects = Value::object();
  Value placements = Value::array();
  for (const auto& [number, id] : notes) {
    objects[id] = Value{{"id", id}, {"kind", "note"}, {"role", "note"},
                        {"title", "Note " + id + " with a title of a usual length"}, {"body", "Body of " + id}};
    placements.push_back({{"id", "p" + id}, {"objectId", id}, {"x", 260 * (number % 40)}, {"y", 200 * (number / 40)},
                          {"w", 240}, {"h", 160}, {"rotation", 0}});
  }
  return {{"version", 1}, {"boardTitle", "Research board"}, {"objects", std::move(objects)},
          {"placements", std::move(placements)}, {"edges", Value::array()}};
}

// The credential kept for the process's life: the keyring is not what is measured.
class HeldCredentials final : public mivora::sync::Credentials {
 public:
  mivora::sync::SyncResult<void> store(std::string_view device_id, std::string_view credential) override {
    items_[std::string(device_id)] = std::string(credential);
    return mivora::ok();
  }
  mivora::sync::SyncResult<std::string> read(std::string_view device_id) override {
    auto item = items_.find(std::string(device_id));
    if (item == items_.end()) return mivora::err(mivora::sync::SyncError::of(mivora::sync::SyncError::Kind::Keychain));
    return mivora::ok(item->second);
  }
  void remove(std::string_view device_id) override { items_.erase(std::string(device_id)); }

 private:
  std::map<std::string, std::string, std::less<>> items_;
};

// A device of the library: its own store, and a service over the real
// protocol client with the credential kept in memory.
struct Device {
  Device(const fs::path& folder, SyncTestServer& test_server)
      : server(test_server),
        store(open_store(folder / "workspace.sqlite3")),
        media(mivora::MediaStore::create(folder / "media").value()),
        service(mivora::sync::api_servers(), std::make_shared<HeldCredentials>()) {}

  static std::shared_ptr<mivora::Store> open_store(const fs::path& path) {
    fs::create_directories(path.parent_path());
    auto opened = mivora::Store::open(path.string());
    if (!opened) fail(opened.error().debug_text());
    return opened.value();
  }

  void connect(const std::string& library) {
    auto connected = mivora::sync::connect(service, *store, server.address(), server.pairing_code(library));
    if (!connected) fail("connect: " + connected.error().debug_text());
  }

  void save(const Value& document, mivora::SaveKind kind = mivora::SaveKind::Local) {
    auto saved = store->save_document(revision, document, kind);
    if (!saved) fail("save: " + saved.error().debug_text());
    revision = saved.value();
  }

  mivora::sync::SyncCycle sync_once() {
    auto cycle = mivora::sync::run(service, *store, *media);
    if (!cycle) fail("cycle: " + cycle.error().debug_text());
    if (cycle.value().projection) save(cycle.value().projection->document, mivora::SaveKind::Synced);
    return std::move(cycle).value();
  }

  // Saves that add kNotesPerOperation notes each, one queued operation per
  // save; `first` numbers the first note.
  void add_notes(std::map<int, std::string>& notes, const std::string& prefix, int first) {
    for (int operation = 0; operation < kOperations; ++operation) {
      for (int note = 0; note < kNotesPerOperation; ++note) {
        const int number = first + operation * kNotesPerOperation + note;
        notes[number] = prefix + std::to_string(number);
      }
      save(notes_board(notes));
    }
  }

  SyncTestServer& server;
  std::shared_ptr<mivora::Store> store;
  std::shared_ptr<mivora::MediaStore> media;
  mivora::sync::SyncService service;
  std::int64_t revision = 0;
};

// A server whose library holds a shared board and the other device's
// kOperations pushed operations, which the measured device has not pulled
// yet; the measured device's outbox holds kOperations operations of its own.
// `other_changes` counts the changes the other device pushed.
struct Setup {
  explicit Setup(const fs::path& folder)
      : library(server.create_library("Bench library")),
        other(folder / "other", server),
        measured(folder / "measured", server) {
    const std::map<int, std::string> base{{0, "shared"}};
    other.connect(library);
    other.save(notes_board(base));
    other.sync_once();
    // The same board saved before connecting: bound without an import.
    measured.save(notes_board(base));
    measured.connect(library);
    server.clear_log();
    std::map<int, std::string> others_notes = base;
    other.add_notes(others_notes, "b", 1);
    other.sync_once();
    for (const LoggedRequest& request : server.log()) {
      if (request.path == kCommandsPath) other_changes += changes_in(request.body).count;
    }
    std::map<int, std::string> measured_notes = base;
    measured.add_notes(measured_notes, "a", 1 + kOperations * kNotesPerOperation);
    server.clear_log();
  }

  struct Counted {
    std::size_t count = 0;
    std::size_t bytes = 0;
  };

  // The changes of one commands body, and their bytes as compact JSON.
  static Counted changes_in(const std::string& body) {
    auto parsed = mivora::json::parse(body);
    if (!parsed) fail("a commands body is no JSON");
    Counted counted;
    for (const Value& command : parsed.value()["commands"]) {
      for (const Value& change : command["command"]["changes"]) {
        counted.count += 1;
        counted.bytes += mivora::json::serialize(change).size();
      }
    }
    return counted;
  }

  // Whether the library holds every note the measured device queued.
  bool holds_measured_notes() const {
    const mivora::EntityMap entities = server.entities(library);
    const int last = kOperations * kNotesPerOperation * 2;
    return entities.count("object/a" + std::to_string(1 + kOperations * kNotesPerOperation)) &&
           entities.count("object/a" + std::to_string(last));
  }

  SyncTestServer server;
  std::string library;
  Device other;
  Device measured;
  std::size_t other_changes = 0;
};

struct Sent {
  std::vector<LoggedRequest> requests;
  double cycle_ms = 0;
};

Sent client_cycle(const fs::path& folder, std::size_t& other_changes) {
  Setup setup(folder);
  other_changes = setup.other_changes;
  const Clock::time_point start = Clock::now();
  mivora::sync::SyncCycle cycle = setup.measured.sync_once();
  Sent sent{setup.server.log(), milliseconds_since(start)};
  if (cycle.status.pending != 0 || cycle.status.issues != 0 || !setup.holds_measured_notes()) {
    fail("the cycle did not deliver every queued operation: " + std::to_string(cycle.status.pending) +
         " still queued, " + std::to_string(cycle.status.issues) + " refused");
  }
  return sent;
}

// The bytes of a request as it went over the wire, less the transport's
// own header lines that the log does not keep.
std::size_t request_bytes(const LoggedRequest& request) {
  std::size_t bytes = request.method.size() + 1 + request.path.size() + (request.query.empty() ? 0 : 1) +
                      request.query.size() + std::string_view(" HTTP/1.1\r\n").size() + 2;
  for (const auto& [name, value] : request.headers) bytes += name.size() + 2 + value.size() + 2;
  return bytes + request.body.size();
}

// curl sends the cycle's command bodies and feed queries to a server in the
// state the client's server was in, as a device of its own.
double curl_floor(const fs::path& folder, const std::vector<LoggedRequest>& requests) {
  Setup setup(folder);
  const std::string token = setup.server.add_device(setup.library);
  const fs::path config = folder / "curl.config";
  std::ofstream out(config);
  int body_number = 0;
  bool first = true;
  for (const LoggedRequest& request : requests) {
    if (request.path != kCommandsPath && request.path != kFeedPath) continue;
    if (!first) out << "next\n";
    first = false;
    std::string url = setup.server.address() + request.path.substr(1);
    if (!request.query.empty()) url += "?" + request.query;
    out << "url = \"" << url << "\"\n";
    out << "header = \"authorization: Bearer " << token << "\"\n";
    out << "output = \"/dev/null\"\n";
    if (request.method == "POST") {
      const fs::path body = folder / ("body-" + std::to_string(body_number++) + ".json");
      std::ofstream(body, std::ios::binary) << request.body;
      out << "header = \"content-type: application/json\"\n";
      out << "data-binary = \"@" << body.string() << "\"\n";
    }
  }
  out.close();
  const Clock::time_point start = Clock::now();
  if (!run_tool({"curl", "--silent", "--fail", "--noproxy", "*", "--config", config.string()})) {
    fail("curl failed");
  }
  const double elapsed = milliseconds_since(start);
  if (!setup.holds_measured_notes()) fail("curl's commands did not reach the server");
  return elapsed;
}

int measure(const fs::path& work) {
  std::vector<double> cycle_ms;
  std::vector<double> floor_ms;
  std::size_t pushed_changes = 0;
  std::size_t pushed_change_bytes = 0;
  std::size_t sent_bytes = 0;
  std::size_t pulled_changes = 0;
  std::size_t requests = 0;
  for (int run = 0; run < kRuns; ++run) {
    const fs::path folder = work / ("run-" + std::to_string(run));
    Sent sent = client_cycle(folder / "client", pulled_changes);
    cycle_ms.push_back(sent.cycle_ms);
    floor_ms.push_back(curl_floor(folder / "floor", sent.requests));
    pushed_changes = 0;
    pushed_change_bytes = 0;
    sent_bytes = 0;
    for (const LoggedRequest& request : sent.requests) {
      sent_bytes += request_bytes(request);
      if (request.path != kCommandsPath) continue;
      Setup::Counted counted = Setup::changes_in(request.body);
      pushed_changes += counted.count;
      pushed_change_bytes += counted.bytes;
    }
    requests = sent.requests.size();
  }
  const double cycle = median(cycle_ms);
  const double floor = median(floor_ms);
  const double changes = static_cast<double>(pushed_changes + pulled_changes);
  std::printf("one cycle: %zu changes pushed in %d operations, %zu pulled from another device, %zu requests\n",
              pushed_changes, kOperations, pulled_changes, requests);
  std::printf("cycle      %9.1f ms  %7.1f us per change (median of %d)\n", cycle, cycle * 1000 / changes, kRuns);
  std::printf("curl floor %9.1f ms  %7.1f us per change (same requests, fresh server in the same state)\n", floor,
              floor * 1000 / changes);
  std::printf("ratio      %9.2f x the floor\n", cycle / floor);
  std::printf("sent       %9zu bytes for %zu bytes of changes as compact JSON: %.2f x\n", sent_bytes,
              pushed_change_bytes, static_cast<double>(sent_bytes) / static_cast<double>(pushed_change_bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  mivora::bench::print_machine_load();
  return mivora::bench::in_work_folder(parent, "sync-cycle-bench", measure);
}
