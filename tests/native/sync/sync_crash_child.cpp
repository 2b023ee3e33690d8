// Edits and syncs a workspace in an endless loop against an in-memory library
// whose state it keeps in a file of the same folder, so that a test can kill
// the process at any moment, mid-cycle included, and then check that every
// edit it reported as saved is on the server or still queued.
//
// Prints "saved <entity key>" once a local save committed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "sync/sync_cycle.h"
#include "native/sync/sync_fake_server.h"
#include "sync/sync_pairing.h"

namespace {

using namespace mivora;
namespace fs = std::filesystem;

// The library state and the credentials are kept in the folder named on the command line, so a
// restarted child carries on from what the killed one last wrote.
constexpr const char* kLibraryFile = "library.json";
constexpr const char* kCredentialFile = "credential.json";

// Returns nullopt both when the file does not exist, as on a first run, and when its text does not
// parse; callers treat either case as empty state.
std::optional<json::Value> read_json(const fs::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = json::parse(text.str());
  return parsed ? std::optional<json::Value>(std::move(parsed).value()) : std::nullopt;
}

// Replaces the file in one rename, so a kill leaves the old or the new state.
bool write_json(const fs::path& path, const json::Value& value) {
  // The temporary file is created in the target's own folder, so the final replace stays within
  // that folder.
  auto temporary = platform::files::TempFile::create(path.parent_path());
  if (!temporary) return false;
  std::string text = json::serialize(value);
  if (!temporary.value().write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) return false;
  // The text is flushed to disk before the replace, so the renamed file already holds the whole
  // text and never a partial write.
  if (!temporary.value().sync()) return false;
  return static_cast<bool>(temporary.value().persist_replacing(path));
}

// The test's stand-in for the keyring: a file that outlives the process.
class FileCredentials final : public sync::Credentials {
 public:
  explicit FileCredentials(fs::path path) : path_(std::move(path)) {}
  // Each call reads the whole file, sets one entry keyed by device id and writes the file back, so
  // a credential stored before a kill can be read after a restart; a failed write is reported as a
  // Keychain error.
  sync::SyncResult<void> store(std::string_view device_id, std::string_view credential) override {
    json::Value items = read_json(path_).value_or(json::Value::object());
    items[std::string(device_id)] = std::string(credential);
    if (!write_json(path_, items)) return err(sync::SyncError::of(sync::SyncError::Kind::Keychain));
    return ok();
  }
  sync::SyncResult<std::string> read(std::string_view device_id) override {
    json::Value items = read_json(path_).value_or(json::Value::object());
    // A device id with no entry yields the same Keychain error kind as a failed write.
    if (!items.contains(std::string(device_id))) return err(sync::SyncError::of(sync::SyncError::Kind::Keychain));
    return ok(items[std::string(device_id)].get<std::string>());
  }
  // A failed write is ignored here because the method has no way to report it.
  void remove(std::string_view device_id) override {
    json::Value items = read_json(path_).value_or(json::Value::object());
    items.erase(std::string(device_id));
    (void)write_json(path_, items);
  }

 private:
  fs::path path_;
};

// Prints the message to stderr and returns exit status 1, so every early return in main ends the
// child with a status that differs from being killed.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: sync_crash_child FOLDER");
  const fs::path folder = argv[1];
  auto library = std::make_shared<sync_test::FakeLibrary>();
  // On a first run there is no library file and the FakeLibrary starts empty; later runs restore
  // what the killed run last persisted.
  if (auto state = read_json(folder / kLibraryFile)) library->restore(*state);
  // Every library change is written to disk at once, and a failed write aborts the child so it
  // never goes on against a library its file no longer matches; capturing folder by reference
  // works because main never returns past the endless loop below.
  library->persist = [&folder](const json::Value& state) {
    if (!write_json(folder / kLibraryFile, state)) std::abort();
  };
  auto opened = Store::open((folder / "workspace.sqlite3").string());
  if (!opened) return fail(opened.error().debug_text());
  Store& store = *opened.value();
  auto media = MediaStore::create(folder / "media");
  if (!media) return fail(media.error().display_text());
  sync::SyncService service(std::make_shared<sync_test::FakeServers>(library),
                            std::make_shared<FileCredentials>(folder / kCredentialFile));

  auto loaded = store.load();
  if (!loaded) return fail(loaded.error().debug_text());
  // An empty optional means the workspace has no saved document yet; saving an empty notes
  // document at revision 0 gives the loop something to load.
  if (!loaded.value()) {
    auto saved = store.save_document(0, sync_test::notes_document({}), SaveKind::Local);
    if (!saved) return fail(saved.error().debug_text());
  }
  auto bound = sync::status(store);
  if (!bound) return fail(bound.error().debug_text());
  // The child connects only when no binding exists, so a restarted child keeps the binding and
  // credential that the killed run stored.
  if (!bound.value()) {
    auto connected = sync::connect(service, store, sync_test::kOrigin, library->issue_code());
    if (!connected) return fail(connected.error().debug_text());
  }

  // The process id in each key keeps notes from successive children apart, since they all share
  // one workspace and one library.
  const std::string prefix = "n" + std::to_string(::getpid()) + "_";
  for (int edit = 0;; ++edit) {
    auto current = store.load();
    if (!current || !current.value()) return fail("the workspace could not be loaded");
    std::map<std::string, std::string> notes;
    // The notes are rebuilt from every stored object's title, so each save keeps all earlier notes
    // and adds exactly one.
    for (const auto& [id, material] : current.value()->document["objects"].items()) notes[id] = material["title"];
    std::string id = prefix + std::to_string(edit);
    notes[id] = "Edit " + std::to_string(edit);
    auto saved = store.save_document(current.value()->revision, sync_test::notes_document(notes), SaveKind::Local);
    if (!saved) return fail(saved.error().debug_text());
    // The line is printed only after save_document succeeded, so every key the parent reads was
    // committed locally before the kill.
    std::printf("saved object/%s\n", id.c_str());
    // Flushing makes the line visible to the parent at once, before the sync cycle that the kill
    // may interrupt.
    std::fflush(stdout);
    auto cycle = sync::run(service, store, *media.value());
    if (!cycle) return fail(cycle.error().debug_text());
    if (cycle.value().projection) {
      const SavedWorkspace& projected = *cycle.value().projection;
      // A projection offered by the cycle is saved as Synced at its own revision; a Conflict from
      // that save is not treated as fatal, and the next iteration simply loads whatever the store
      // holds.
      auto applied = store.save_document(projected.revision, projected.document, SaveKind::Synced);
      if (!applied && applied.error().kind != StoreError::Kind::Conflict) return fail(applied.error().debug_text());
    }
  }
}
