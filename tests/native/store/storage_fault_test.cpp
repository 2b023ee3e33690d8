// A save that meets an I/O error at any of its durable steps (every write,
// sync and truncation of the database and its write-ahead log) must fail
// without harming the revision before it. The errors come from a VFS that
// wraps the system's and fails the Nth such step. Only the saving thread's
// steps count: the store checkpoints the log on a thread of its own, and
// a failed checkpoint fails no save.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include "store/storage.h"
#include "native/store/storage_test_support.h"

namespace mivora {
namespace {

using namespace storage_test;

constexpr const char* kFaultyVfsName = "faulty";
// Upper bound for the step loop. The test expects one save to reach a step number below this that
// never fires.
constexpr int kMostStepsOfOneSave = 1000;

// Which step fails: none while `failing_step` is 0; otherwise the step of
// that number since arming, and with `persistent` every step after it too.
struct FaultPlan {
  // Number of the step that fails, counted from 1 since arm; 0 fails nothing.
  int failing_step = 0;
  // With failing_step 3: when false, only step 3 fails; when true, steps 3, 4, 5 and onward all
  // fail.
  bool persistent = false;
  // Durable steps the saving thread has taken since arm.
  int steps_seen = 0;
  // Whether any step failed. If it stays false, the save finished before reaching failing_step.
  bool fired = false;
};
// A plain global. step_fails reads it only after it has seen armed set and confirmed the caller is
// saving_thread.
FaultPlan plan;
// The thread whose steps the plan counts: the test's own, while armed.
std::atomic<bool> armed{false};
std::thread::id saving_thread;

// Writes the plan and the thread before setting armed. disarm clears armed before resetting the
// plan.
void arm(FaultPlan armed_plan) {
  plan = armed_plan;
  saving_thread = std::this_thread::get_id();
  armed = true;
}

void disarm() {
  armed = false;
  plan = FaultPlan{};
}

// base comes first so that the sqlite3_file pointer SQLite passes back can be cast to FaultyFile.
// real points into the same allocation, just past this struct (see szOsFile at 532).
struct FaultyFile {
  sqlite3_file base;
  sqlite3_file* real;
  // Set for files opened as the main database or the write-ahead log; only these can fail.
  bool durable;
};

// nullptr finds the default VFS. The faulty VFS is registered as non-default at 546, so this stays
// the system's VFS.
sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }
sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultyFile*>(file)->real; }

// True when this durable step is to fail.
bool step_fails(sqlite3_file* file) {
  // Steps on other files, steps on other threads (the checkpoint thread) and steps taken while
  // disarmed pass without being counted.
  if (!reinterpret_cast<FaultyFile*>(file)->durable || !armed ||
      std::this_thread::get_id() != saving_thread) {
    return false;
  }
  ++plan.steps_seen;
  bool fails = plan.steps_seen == plan.failing_step ||
               (plan.persistent && plan.steps_seen > plan.failing_step);
  plan.fired = plan.fired || fails;
  return fails;
}

// Every method except write, truncate and sync simply forwards to the wrapped file.
int faulty_close(sqlite3_file* file) { return real_of(file)->pMethods->xClose(real_of(file)); }
int faulty_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}
int faulty_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // Each failing step returns the I/O error code that matches its kind.
  if (step_fails(file)) return SQLITE_IOERR_WRITE;
  return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int faulty_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (step_fails(file)) return SQLITE_IOERR_TRUNCATE;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int faulty_sync(sqlite3_file* file, int flags) {
  if (step_fails(file)) return SQLITE_IOERR_FSYNC;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int faulty_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int faulty_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int faulty_unlock(sqlite3_file* file, int level) {
  return real_of(file)->pMethods->xUnlock(real_of(file), level);
}
int faulty_check_reserved_lock(sqlite3_file* file, int* reserved) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), reserved);
}
int faulty_file_control(sqlite3_file* file, int operation, void* argument) {
  return real_of(file)->pMethods->xFileControl(real_of(file), operation, argument);
}
int faulty_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int faulty_device_characteristics(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int faulty_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, memory);
}
int faulty_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
}
void faulty_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int faulty_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
int faulty_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
  return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, pages);
}
int faulty_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

// Version 3 of the table, so the shared-memory methods the write-ahead log uses and the fetch
// methods are also forwarded.
const sqlite3_io_methods kFaultyMethods = {
    3,
    faulty_close,
    faulty_read,
    faulty_write,
    faulty_truncate,
    faulty_sync,
    faulty_file_size,
    faulty_lock,
    faulty_unlock,
    faulty_check_reserved_lock,
    faulty_file_control,
    faulty_sector_size,
    faulty_device_characteristics,
    faulty_shm_map,
    faulty_shm_lock,
    faulty_shm_barrier,
    faulty_shm_unmap,
    faulty_fetch,
    faulty_unfetch,
};

int faulty_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* faulty = reinterpret_cast<FaultyFile*>(file);
  // Cleared first: if the real open fails, SQLite does not call xClose on a file whose pMethods is
  // null.
  faulty->base.pMethods = nullptr;
  // faulty + 1 is the first byte after the wrapper, where the extra szOsFile bytes hold the real
  // file.
  faulty->real = reinterpret_cast<sqlite3_file*>(faulty + 1);
  faulty->durable = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
  int code = real_vfs()->xOpen(real_vfs(), name, faulty->real, flags, out_flags);
  // The wrapping table is installed only when the real file opened and has methods of its own to
  // forward to.
  if (code == SQLITE_OK && faulty->real->pMethods) faulty->base.pMethods = &kFaultyMethods;
  return code;
}

int faulty_delete(sqlite3_vfs*, const char* name, int sync_directory) {
  return real_vfs()->xDelete(real_vfs(), name, sync_directory);
}
int faulty_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return real_vfs()->xAccess(real_vfs(), name, flags, result);
}
int faulty_full_pathname(sqlite3_vfs*, const char* name, int size, char* output) {
  return real_vfs()->xFullPathname(real_vfs(), name, size, output);
}
int faulty_randomness(sqlite3_vfs*, int size, char* output) {
  return real_vfs()->xRandomness(real_vfs(), size, output);
}
int faulty_sleep(sqlite3_vfs*, int microseconds) { return real_vfs()->xSleep(real_vfs(), microseconds); }
int faulty_current_time(sqlite3_vfs*, double* now) { return real_vfs()->xCurrentTime(real_vfs(), now); }
int faulty_last_error(sqlite3_vfs*, int size, char* output) {
  return real_vfs()->xGetLastError(real_vfs(), size, output);
}
int faulty_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  return real_vfs()->xCurrentTimeInt64(real_vfs(), now);
}

void register_faulty_vfs() {
  // Built once. Version 2 is enough to include xCurrentTimeInt64.
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs wrapped{};
    wrapped.iVersion = 2;
    // Room for the wrapper plus the real VFS's own file in one block.
    wrapped.szOsFile = static_cast<int>(sizeof(FaultyFile)) + real_vfs()->szOsFile;
    wrapped.mxPathname = real_vfs()->mxPathname;
    wrapped.zName = kFaultyVfsName;
    wrapped.xOpen = faulty_open;
    wrapped.xDelete = faulty_delete;
    wrapped.xAccess = faulty_access;
    wrapped.xFullPathname = faulty_full_pathname;
    wrapped.xRandomness = faulty_randomness;
    wrapped.xSleep = faulty_sleep;
    wrapped.xCurrentTime = faulty_current_time;
    wrapped.xGetLastError = faulty_last_error;
    wrapped.xCurrentTimeInt64 = faulty_current_time_int64;
    return wrapped;
  }();
  // Registered once per process even though SetUp runs for every test. It is not the default, so
  // only URIs that name it use it.
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  ASSERT_EQ(registered, SQLITE_OK);
}

// The parameter is FaultPlan::persistent.
class SaveFaults : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { register_faulty_vfs(); }
  void TearDown() override { disarm(); }

  // Selects the faulty VFS through the URI's vfs parameter. The reopen at 608 uses the plain path
  // instead.
  std::string faulty_uri(const fs::path& database) {
    return "file:" + database.string() + "?vfs=" + kFaultyVfsName;
  }

  // A store at revision 2 whose revision 1 is kept as a recovery version.
  std::shared_ptr<Store> store_at_second_revision(const fs::path& database) {
    auto store = open_store(faulty_uri(database));
    if (!store) return nullptr;
    EXPECT_TRUE(store->save_document(0, first_, SaveKind::Local));
    EXPECT_TRUE(store->save_document(1, second_, SaveKind::Local));
    return store;
  }

  // Checks that revision 2 is current, revision 1 can still be read, and the database passes its
  // integrity check.
  static void expect_second_revision(Store& store, const std::string& when) {
    auto loaded = store.load();
    ASSERT_TRUE(loaded && loaded.value()) << when;
    EXPECT_EQ(loaded.value()->revision, 2) << when;
    EXPECT_EQ(loaded.value()->document["boardTitle"], "Second") << when;
    auto kept = store.revision(1);
    ASSERT_TRUE(kept) << when;
    EXPECT_EQ(kept.value()["boardTitle"], "First") << when;
    EXPECT_EQ(query_text(store, "PRAGMA integrity_check"), "ok") << when;
  }

  // Several pages per document, so a save writes many frames.
  json::Value first_ = workspace_document("First", 40);
  json::Value second_ = workspace_document("Second", 60);
  json::Value third_ = workspace_document("Third", 80);
};

// Each step number gets a fresh database. If a save takes 37 durable steps, numbers 1 to 37 each
// fail it, 38 never fires, and the loop breaks with failing_step 38, which records 37.
TEST_P(SaveFaults, AnIOErrorAtAnyDurableStepKeepsThePreviousRevision) {
  bool persistent = GetParam();
  int failing_step = 1;
  for (; failing_step < kMostStepsOfOneSave; ++failing_step) {
    SCOPED_TRACE("failing step " + std::to_string(failing_step));
    TempFolder folder;
    fs::path database = folder.path() / "workspace.sqlite3";
    auto store = store_at_second_revision(database);
    ASSERT_TRUE(store);

    arm(FaultPlan{failing_step, persistent});
    auto saved = store->save_document(2, third_, SaveKind::Local);
    // Read before disarm resets the plan.
    bool fired = plan.fired;
    disarm();
    // Nothing fired, so the save ran past its last durable step and has to have succeeded.
    if (!fired) {
      ASSERT_TRUE(saved) << saved.error().debug_text();
      break;
    }
    ASSERT_FALSE(saved) << "the save succeeded although its step failed";
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Database);
    expect_second_revision(*store, "the same store after the failure");

    // Drops the store that used the faulty VFS, then reopens through the system VFS to check what
    // reached the disk.
    store.reset();
    auto reopened = open_store(database.string());
    ASSERT_TRUE(reopened);
    expect_second_revision(*reopened, "after reopening");
    // The retry still builds on revision 2 and gets 3, so the failed save did not advance the
    // revision.
    auto retried = reopened->save_document(2, third_, SaveKind::Local);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried.value(), 3);
  }
  // Breaking at 1 would mean the save took no durable step; reaching the bound would mean the loop
  // never broke.
  EXPECT_GT(failing_step, 1) << "a save took no durable step";
  EXPECT_LT(failing_step, kMostStepsOfOneSave);
  RecordProperty("durable_steps_of_one_save", failing_step - 1);
}

// Names the two runs Transient and Persistent after the parameter.
INSTANTIATE_TEST_SUITE_P(TransientAndPersistent, SaveFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Persistent" : "Transient"; });

}  // namespace
}  // namespace mivora
