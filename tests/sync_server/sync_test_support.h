// Fixtures of the sync client's tests: small documents and clients, each
// with its own store, media folder and in-memory credentials, bound either
// through the in-memory library of sync_fake_server.h or over loopback HTTP
// to the test sync server.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <mivora/json.h>

#include "native/store/storage_test_support.h"
#include "sync/sync_connections.h"
#include "sync/sync_cycle.h"
#include "native/sync/sync_fake_server.h"
#include "sync/sync_pairing.h"
#include "sync_test_server.h"

namespace mivora::sync_test {

// A client over links of type `Links`: saves as the window makes them and
// cycles whose projections are saved as the window saves them.
template <typename Links>
struct BasicClient {
  BasicClient(const std::filesystem::path& folder, std::shared_ptr<Links> links)
      : store(storage_test::open_store((folder / "workspace.sqlite3").string())),
        media(MediaStore::create(folder / "media").value()),
        servers(std::move(links)),
        credentials(std::make_shared<MemoryCredentials>()),
        service(servers, credentials) {}

  void save(const json::Value& document) {
    auto saved = store->save_document(revision, document, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
    revision = saved.value();
  }

  SyncResult<sync::SyncCycle> sync_once() {
    auto cycle = sync::run(service, *store, *media);
    if (cycle && cycle.value().projection) {
      const SavedWorkspace& projected = *cycle.value().projection;
      auto saved = store->save_document(projected.revision, projected.document, SaveKind::Synced);
      EXPECT_TRUE(saved) << saved.error().debug_text();
      if (saved) revision = saved.value();
    }
    return cycle;
  }

  // A cycle that must succeed.
  void must_sync() {
    auto cycle = sync_once();
    ASSERT_TRUE(cycle) << cycle.error().debug_text();
  }

  json::Value document() {
    auto loaded = store->load();
    EXPECT_TRUE(loaded && loaded.value());
    return loaded && loaded.value() ? loaded.value()->document : json::Value::object();
  }

  // The note titles of the saved document, by id.
  std::map<std::string, std::string> notes() {
    std::map<std::string, std::string> titles;
    const json::Value current = document();
    if (current.contains("objects")) {
      for (const auto& [id, material] : current["objects"].items()) titles[id] = material["title"];
    }
    return titles;
  }

  std::shared_ptr<Store> store;
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<Links> servers;
  std::shared_ptr<MemoryCredentials> credentials;
  sync::SyncService service;
  std::int64_t revision = 0;
};

// A client of the in-memory library, reached through fakes.
struct Client : BasicClient<FakeServers> {
  Client(const std::filesystem::path& folder, std::shared_ptr<FakeLibrary> shared_library)
      : BasicClient(folder, std::make_shared<FakeServers>(shared_library)), library(std::move(shared_library)) {}

  SyncResult<sync::SyncStatus> connect() {
    return sync::connect(service, *store, kOrigin, library->issue_code());
  }

  std::shared_ptr<FakeLibrary> library;
};

// Links over the protocol client whose limits and time-outs a test may
// change between cycles: each link is made with the settings of the moment.
struct AdjustableServers final : sync::Servers {
  SyncResult<std::unique_ptr<sync::ServerLink>> pair(std::string_view address, std::string_view entered) override {
    return sync::api_servers(settings)->pair(address, entered);
  }
  SyncResult<std::unique_ptr<sync::ServerLink>> open(std::string_view origin, std::string credential) override {
    return sync::api_servers(settings)->open(origin, std::move(credential));
  }

  sync::ApiSettings settings;
};

// A client of the test sync server over loopback HTTP.
struct HttpClient : BasicClient<AdjustableServers> {
  HttpClient(const std::filesystem::path& folder, testing::SyncTestServer& test_server)
      : BasicClient(folder, std::make_shared<AdjustableServers>()), server(test_server) {}

  void connect(const std::string& library) {
    auto connected = sync::connect(service, *store, server.address(), server.pairing_code(library));
    ASSERT_TRUE(connected) << connected.error().debug_text();
  }

  testing::SyncTestServer& server;
};

}  // namespace mivora::sync_test
