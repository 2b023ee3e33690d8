// Fixtures of the sync client's tests: small documents and one client with
// its own store, bound through the in-memory library of sync_fake_server.h.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <mivora/json.h>

#include "storage_test_support.h"
#include "sync_cycle.h"
#include "sync_fake_server.h"
#include "sync_pairing.h"

namespace mivora::sync_test {

// One client: its own store and media folder, the library reached through
// fakes, and the service over them.
struct Client {
  Client(const std::filesystem::path& folder, std::shared_ptr<FakeLibrary> shared_library)
      : library(std::move(shared_library)),
        store(storage_test::open_store((folder / "workspace.sqlite3").string())),
        media(MediaStore::create(folder / "media").value()),
        servers(std::make_shared<FakeServers>(library)),
        credentials(std::make_shared<MemoryCredentials>()),
        service(servers, credentials) {}

  // A local save, as the window makes one.
  void save(const json::Value& document) {
    auto saved = store->save_document(revision, document, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
    revision = saved.value();
  }

  SyncResult<sync::SyncStatus> connect() {
    return sync::connect(service, *store, kOrigin, library->issue_code());
  }

  // One cycle; a projection it offers is saved as the window saves it.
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
    return loaded && loaded.value() ? loaded.value()->document : json::Value();
  }

  std::shared_ptr<FakeLibrary> library;
  std::shared_ptr<Store> store;
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<FakeServers> servers;
  std::shared_ptr<MemoryCredentials> credentials;
  sync::SyncService service;
  std::int64_t revision = 0;
};

}  // namespace mivora::sync_test
