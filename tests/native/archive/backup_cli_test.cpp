// The command-line modes, run as a user's script runs them: the program
// itself, with its exit status, standard output and standard error.
#include "archive/backup_cli.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native/archive/backup_test_support.h"
#include "archive/backup_verify.h"

namespace mivora::backup_test {
namespace {

// Outcome of one run: status is the exit code, or -1 when the program did not exit normally (for
// example killed by a signal), so it never matches an expected 0 or 1; out and err hold the
// captured output.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Finds the mivora program next to the running test binary through the Linux /proc/self/exe link.
fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "mivora"; }

// Runs the program in `folder` with no display, so a mode that wrongly went
// on to open a window fails instead of waiting.
Ran run_program(const fs::path& folder, const std::vector<std::string>& arguments) {
  // Output goes to files in the run folder, so the parent only waits and then reads them; both
  // files are removed before returning, so later checks of the folder do not see them.
  const fs::path out = folder / ".out";
  const fs::path error = folder / ".err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int out_file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_file = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_file, STDOUT_FILENO);
    ::dup2(err_file, STDERR_FILENO);
    // Entering the folder makes relative arguments such as "copy" land inside it; exit code 126
    // marks a failed chdir and 127 a failed exec.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // execv needs mutable char pointers, so the arguments are copied, and the copies live until
    // exec replaces the process; argv[0] is the program path.
    std::string path = program().string();
    std::vector<char*> argv = {path.data()};
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal or crash gives -1, so it cannot pass as an expected status.
  Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(error)};
  fs::remove(out);
  fs::remove(error);
  return ran;
}

class BackupCliTest : public ::testing::Test {
 protected:
  BackupCliTest() : live(folder / "app") {}

  std::string backups() const { return (folder / "backups").string(); }

  TempFolder folder;
  // Declared after folder because its initializer uses folder's path, and members are built in
  // declaration order.
  LiveWorkspace live;
};

TEST_F(BackupCliTest, BackupVerifyAndRestore) {
  live.save_document({live.add_original("an original")});
  Ran made = run_program(folder.path(), {"--backup-workspace", live.folder().string(), backups()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // Exactly one backup folder exists, and the backup mode prints its full path followed by a
  // newline.
  auto names = backup_folders(backups());
  ASSERT_EQ(names.size(), 1u);
  const fs::path backup = fs::path(backups()) / names[0];
  EXPECT_EQ(made.out, backup.string() + "\n");

  Ran verified = run_program(folder.path(), {"--verify-workspace-backup", backup.string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, "Verified SQLite workspace and original files\n");

  Ran restored = run_program(folder.path(), {"--restore-workspace-backup", backup.string(), "copy"});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "Restored copy\n");
  EXPECT_TRUE(fs::is_regular_file(folder / "copy" / ".mivora-restored-workspace"));

  // Restoring into the now existing copy must fail with status 1 and leave standard output empty.
  Ran again = run_program(folder.path(), {"--restore-workspace-backup", backup.string(), "copy"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "The restore destination already exists. Choose a vacant folder.\n");
}

// With nothing saved, the if-due mode succeeds silently while the plain backup mode refuses; after
// a save, the first if-due run prints a folder and the second, run at once, prints nothing and
// adds no folder.
TEST_F(BackupCliTest, IfDueBacksUpOnceADayAndToleratesAnEmptyWorkspace) {
  Ran empty = run_program(folder.path(), {"--backup-workspace-if-due", live.folder().string(), backups()});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  Ran refused = run_program(folder.path(), {"--backup-workspace", live.folder().string(), backups()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "There is no saved workspace to back up yet.\n");

  live.save_document({});
  Ran first = run_program(folder.path(), {"--backup-workspace-if-due", live.folder().string(), backups()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out, "");
  Ran second = run_program(folder.path(), {"--backup-workspace-if-due", live.folder().string(), backups()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(backup_folders(backups()).size(), 1u);
}

TEST_F(BackupCliTest, WrongArgumentCountsPrintTheUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string usage;
  };
  const std::string verify = "Usage: --verify-workspace-backup BACKUP_DIRECTORY\n";
  const std::string backup = "Usage: --backup-workspace APP_DATA BACKUPS_DIRECTORY\n";
  // Each case gives one argument too few or too many; the matching usage goes to standard error
  // with status 1.
  for (const Case& test_case : std::vector<Case>{
           {{"--verify-workspace-backup"}, verify},
           {{"--verify-workspace-backup", "a", "b"}, verify},
           {{"--backup-workspace", "a", "b", "c"}, backup},
           {{"--backup-workspace", "a"}, backup},
           {{"--backup-workspace-if-due"}, "Usage: --backup-workspace-if-due APP_DATA BACKUPS_DIRECTORY\n"},
           {{"--restore-workspace-backup", "a"}, "Usage: --restore-workspace-backup BACKUP_DIRECTORY VACANT_APP_DATA\n"},
       }) {
    Ran ran = run_program(folder.path(), test_case.arguments);
    EXPECT_EQ(ran.status, 1) << test_case.arguments[0];
    EXPECT_EQ(ran.err, test_case.usage);
    EXPECT_EQ(ran.out, "");
  }
}

TEST(BackupCliModes, OtherArgumentsAreNoBackupMode) {
  for (std::vector<const char*> arguments :
       {std::vector<const char*>{}, std::vector<const char*>{"--Backup-workspace", "a", "b"},
        std::vector<const char*>{"--open-workspace-copy", "a"}, std::vector<const char*>{"\xff", "a"},
        std::vector<const char*>{"--automation", "--verify-workspace-backup", "a"}}) {
    // Called in-process: an empty list, a switch in different case, another mode, a non-UTF-8
    // byte, or a backup switch after another argument all yield NotABackupMode rather than an
    // error.
    auto outcome = backup::cli(arguments, stdout);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.value(), backup::CliOutcome::NotABackupMode);
  }
}

TEST_F(BackupCliTest, ARecoveredCopySwitchWithoutOneFolderFails) {
  // Zero or two folders both fail with the usage inside the error message.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--open-workspace-copy"}, std::vector<std::string>{"--open-workspace-copy", "a", "b"}}) {
    Ran ran = run_program(folder.path(), arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Could not open recovered workspace: Usage: --open-workspace-copy RESTORED_DIRECTORY\n");
  }
  fs::create_directories(folder / "plain" / "media");
  write_file(folder / "plain" / "workspace.sqlite3", "");
  // The restore marker is made a folder rather than a regular file, so this folder must be refused
  // as not restored by the program.
  fs::create_directories(folder / "plain" / ".mivora-restored-workspace");
  Ran not_copy = run_program(folder.path(), {"--open-workspace-copy", (folder / "plain").string()});
  EXPECT_EQ(not_copy.status, 1);
  EXPECT_EQ(not_copy.err, "Could not open recovered workspace: Choose a workspace restored by Mivora.\n");
}

}  // namespace
}  // namespace mivora::backup_test
