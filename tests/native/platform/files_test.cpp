/*
 * Exercises the durable-write helpers: a TempFile is created as a hidden file in the target
 * folder, written and synced, then moved either to a new name that must not exist or over an
 * existing file. A failure hook that belongs to one thread makes each step fail in turn, so the
 * reported error and what stays on disk can be checked. Other tests cover sweeping temporaries and
 * work folders that no writer holds, the no-follow open and exact reads. Each test runs in its own
 * empty folder.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mivora::platform::files {
namespace {

namespace fs = std::filesystem;

// Temporary names are this prefix plus six random characters, e.g. ".tmp" + "Ab12Cd" is ten
// characters long.
constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::size_t kTemporaryRandomChars = 6;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep concurrent runs and different tests out of each
    // other's folders; anything left by an earlier run is removed first.
    folder_ = fs::temp_directory_path() /
              ("mivora-files-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename());
    return names;
  }

  std::string content_of(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void write_file(const fs::path& path, std::string_view content) const {
    std::ofstream(path, std::ios::binary) << content;
  }

  // The whole durable write of a new file named `name`.
  IoResult<Placement> write_new(std::string_view name, std::string_view content) const {
    // Stops at the first failing step; returning drops the TempFile, which removes the temporary,
    // as the failing-step test relies on.
    auto temporary = TempFile::create(folder_);
    if (!temporary) return err(temporary.error());
    if (auto written = temporary.value().write(bytes_of(content)); !written) return err(written.error());
    if (auto synced = temporary.value().sync(); !synced) return err(synced.error());
    return temporary.value().persist_new(name);
  }

  fs::path folder_;
};

TEST_F(FilesTest, TemporaryNameIsHiddenInTheTargetFolderAndGoesAwayUnlessPersisted) {
  fs::path seen;
  {
    auto temporary = TempFile::create(folder_);
    ASSERT_TRUE(temporary);
    seen = temporary.value().path();
    EXPECT_EQ(seen.parent_path(), folder_);
    const std::string name = seen.filename();
    EXPECT_TRUE(name.starts_with(kTemporaryPrefix));
    EXPECT_EQ(name.size(), kTemporaryPrefix.size() + kTemporaryRandomChars);
    EXPECT_TRUE(fs::exists(seen));
  }
  EXPECT_FALSE(fs::exists(seen));
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, PersistNewNeverReplacesAnExistingName) {
  ASSERT_EQ(write_new("original", "first").value(), Placement::Moved);
  EXPECT_EQ(content_of(folder_ / "original"), "first");

  auto second = write_new("original", "second");
  ASSERT_TRUE(second);
  // A taken name is a successful outcome, NameTaken, not an error; the old file keeps its content
  // and the new temporary is gone, so only "original" is left.
  EXPECT_EQ(second.value(), Placement::NameTaken);
  EXPECT_EQ(content_of(folder_ / "original"), "first");
  EXPECT_EQ(entries(), std::set<std::string>{"original"});
}

TEST_F(FilesTest, PersistNewDoesNotReplaceASymbolicLinkOrFollowIt) {
  write_file(folder_ / "target", "kept");
  fs::create_symlink(folder_ / "target", folder_ / "link");
  // A symbolic link counts as a taken name, and its target keeps its content.
  EXPECT_EQ(write_new("link", "new").value(), Placement::NameTaken);
  EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
  EXPECT_EQ(content_of(folder_ / "target"), "kept");
}

TEST_F(FilesTest, PersistReplacingOverwritesWholly) {
  // The old content is longer than the new, so any leftover tail would show; the result must be
  // exactly "new".
  write_file(folder_ / "export.pdf", "previous content, longer than the new one");
  auto temporary = TempFile::create(folder_);
  ASSERT_TRUE(temporary);
  ASSERT_TRUE(temporary.value().write(bytes_of("new")));
  ASSERT_TRUE(temporary.value().sync());
  ASSERT_TRUE(temporary.value().persist_replacing(folder_ / "export.pdf"));
  EXPECT_EQ(content_of(folder_ / "export.pdf"), "new");
  EXPECT_EQ(entries(), std::set<std::string>{"export.pdf"});
}

struct StepCase {
  Step step;
  bool placed;  // whether the file is in place although the write failed
};

// A failing step before the move leaves the folder as it was; a failing
// flush of the folder after it leaves the complete file in place.
TEST_F(FilesTest, EveryFailingStepOfADurableWriteIsReportedAndLeavesNoTemporary) {
  const std::vector<StepCase> cases = {
      {Step::Create, false},    {Step::Write, false},     {Step::SyncFile, false},
      {Step::Rename, false},    {Step::OpenFolder, true}, {Step::SyncFolder, true},
  };
  for (const StepCase& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.step));
    // Starts as an error so only the write below decides it; the hook lives for that one write and
    // returns EIO for the chosen step, 0 for every other.
    IoResult<Placement> written = err(IoError{});
    {
      ScopedFailureHook failing([&](Step step) { return step == each.step ? EIO : 0; });
      written = write_new("original", "content");
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoError::Kind::System);
    EXPECT_EQ(written.error().code, EIO);
    if (each.placed) {
      EXPECT_EQ(entries(), std::set<std::string>{"original"});
      EXPECT_EQ(content_of(folder_ / "original"), "content");
      // Removed so the next case finds the folder empty and the name free again.
      fs::remove(folder_ / "original");
    } else {
      EXPECT_TRUE(entries().empty());
    }
  }
}

// Files under temporary names that no TempFile holds are what a killed
// writer left; a held one belongs to a write in progress.
TEST_F(FilesTest, OnlyTemporariesThatNoWriterHoldsAreRemoved) {
  // Both have the prefix and exactly six letters or digits, the shape of a temporary name; the
  // other files have five or seven characters, a dash, or no prefix, and are left alone.
  for (const char* left_behind : {".tmpAb12Cd", ".tmp000000"}) write_file(folder_ / left_behind, "partial");
  const std::vector<std::string> other_files = {".tmpAb12C", ".tmpAb12Cd3", ".tmpAb-2Cd", "notes"};
  for (const std::string& other : other_files) write_file(folder_ / other, "x");
  // A directory and a symbolic link with the right name shape are not swept either.
  fs::create_directory(folder_ / ".tmpFOLDER");
  fs::create_symlink(folder_ / "notes", folder_ / ".tmpLINKED");
  auto held = TempFile::create(folder_);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held.value().write(bytes_of("in progress")));

  remove_abandoned_temporaries(folder_);

  std::set<std::string> expected(other_files.begin(), other_files.end());
  expected.insert({".tmpFOLDER", ".tmpLINKED", held.value().path().filename()});
  EXPECT_EQ(entries(), expected);
  ASSERT_TRUE(held.value().sync());
  auto placed = held.value().persist_new("finished");
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed.value(), Placement::Moved);
  EXPECT_EQ(content_of(folder_ / "finished"), "in progress");
}

// In a folder the user chose, a name like ours may be another program's:
// only what the sweep's caller writes itself (here "PK" files) or an empty
// file is taken for a leftover.
TEST_F(FilesTest, ASignatureLimitsTheSweepToFilesThatBeginWithIt) {
  // Every name here has the temporary shape, so content alone decides: the file starting with the
  // four-byte signature and the empty one go, while other content and "PK", shorter than the
  // signature, stay.
  write_file(folder_ / ".tmpZip001", "PK\x03\x04 half an archive");
  write_file(folder_ / ".tmpEmpty0", "");
  write_file(folder_ / ".tmpOther0", "someone else's notes");
  write_file(folder_ / ".tmpShort0", "PK");
  auto held = TempFile::create(folder_);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held.value().write(bytes_of("PK\x03\x04 in progress")));

  remove_abandoned_temporaries(folder_, std::string_view("PK\x03\x04", 4));

  EXPECT_EQ(entries(), (std::set<std::string>{".tmpOther0", ".tmpShort0", held.value().path().filename()}));
}

// A working folder goes when its owner ends without keeping it; a sweep takes
// only the ones no owner holds, with everything in them.
TEST_F(FilesTest, OnlyWorkFoldersThatNoOwnerHoldsAreSwept) {
  constexpr std::string_view kPrefix = ".work-";
  fs::path dropped;
  {
    // Work folder names have the same shape with the given prefix, e.g. ".work-" plus six
    // characters, and are created with owner-only access.
    auto ended = WorkFolder::create(folder_, kPrefix);
    ASSERT_TRUE(ended);
    dropped = ended.value().path();
    const std::string name = dropped.filename();
    EXPECT_TRUE(name.starts_with(kPrefix) && name.size() == kPrefix.size() + kTemporaryRandomChars) << name;
    EXPECT_EQ(fs::status(dropped).permissions(), fs::perms::owner_all);
    write_file(dropped / "part", "x");
  }
  // The folder went with its owner even though it still held a file.
  EXPECT_FALSE(fs::exists(dropped));

  for (const char* left_behind : {".work-Ab12Cd", ".work-000000"}) {
    fs::create_directories(folder_ / left_behind / "media");
    write_file(folder_ / left_behind / "media" / "part", "partial");
  }
  const std::vector<std::string> others = {".work-Ab12C", ".work-Ab12Cd3", ".work-Ab-2Cd", "notes"};
  for (const std::string& other : others) fs::create_directory(folder_ / other);
  // A regular file and a directory link with the folder name shape are kept, like the names of the
  // wrong shape.
  write_file(folder_ / ".work-FILE00", "x");
  fs::create_directory_symlink(folder_ / "notes", folder_ / ".work-LINKED");
  auto held = WorkFolder::create(folder_, kPrefix);
  ASSERT_TRUE(held);
  auto kept = WorkFolder::create(folder_, kPrefix);
  ASSERT_TRUE(kept);
  const fs::path published = folder_ / "published";
  // Renamed to a final name, then keep() tells the owner not to remove its folder when it ends.
  fs::rename(kept.value().path(), published);
  kept.value().keep();

  remove_abandoned_folders(folder_, kPrefix);

  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({".work-FILE00", ".work-LINKED", "published", held.value().path().filename()});
  EXPECT_EQ(entries(), expected);
  const fs::path held_path = held.value().path();
  { auto ended = std::move(held).value(); }
  EXPECT_FALSE(fs::exists(held_path));
}

TEST_F(FilesTest, FailureHookBelongsToTheThreadThatInstalledIt) {
  // The hook fails every step, but only on this thread: the write from another thread succeeds and
  // this thread's own write fails.
  ScopedFailureHook failing([](Step) { return EIO; });
  IoResult<Placement> elsewhere = err(IoError{});
  std::thread([&] { elsewhere = write_new("original", "content"); }).join();
  EXPECT_TRUE(elsewhere);
  EXPECT_FALSE(write_new("other", "content"));
}

TEST_F(FilesTest, OpeningRefusesASymbolicLinkAndDoesNotWaitOnAPipe) {
  write_file(folder_ / "target", "content");
  fs::create_symlink(folder_ / "target", folder_ / "link");
  // Opening through the link fails with ELOOP instead of reading the target.
  auto through_link = File::open_read_nofollow(folder_ / "link");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().code, ELOOP);

  // A plain open of a FIFO for reading blocks until a writer comes; here it returns at once, and
  // metadata shows the caller it is not a regular file.
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), S_IRUSR | S_IWUSR), 0);
  auto pipe = File::open_read_nofollow(folder_ / "pipe");
  ASSERT_TRUE(pipe);
  EXPECT_FALSE(S_ISREG(pipe.value().metadata().value().st_mode));
}

TEST_F(FilesTest, ExactReadsReportAnEarlyEnd) {
  write_file(folder_ / "short", "four");
  auto file = File::open_read_nofollow(folder_ / "short");
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> buffer(5);
  // The file has four bytes and the buffer five, so an exact read reports UnexpectedEnd.
  auto read = read_exact(file.value(), buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, IoError::Kind::UnexpectedEnd);

  // After seeking to offset 1, read_up_to returns the three bytes left, "our", as a count rather
  // than an error.
  ASSERT_TRUE(file.value().seek(1));
  auto rest = read_up_to(file.value(), buffer);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest.value(), 3u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "our");
}

}  // namespace
}  // namespace mivora::platform::files
