// The whole update path on real files and a real bus: a copy of the running
// version in a temporary folder finds the next version on a loopback release
// server, installs it over itself and restarts into it, and the restarted
// program owns the single-instance name.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "native/updates/update_test_support.h"

// The test's own environment, passed unchanged to the bus daemon and copied, with the bus address
// replaced, for the program.
extern char** environ;

namespace mivora::updater {
namespace {

namespace fs = std::filesystem;
using mivora::testing::bytes_of;
using mivora::testing::TestReleaseServer;

// Helper binaries are looked up beside the running test executable, found through /proc/self/exe,
// so the test does not depend on the working directory.
fs::path beside_tests(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Finished {
  std::string output;
  int status = -1;
};

// Runs `argv` with `environment`, collecting its standard output until every
// process image that inherited it has ended.
Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  // The child gets only the write end, as its standard output; the parent closes its own copy
  // right after spawning, so read() reaches end of file only once every process holding that end
  // has exited, including any program started later that inherits it.
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> variables;
  for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
  variables.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn does no PATH search, so arguments[0] must be a path. If the pipe or the spawn
  // fails, the result has empty output and status -1.
  int spawned = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Finished finished;
  if (spawned != 0) {
    ::close(out[0]);
    return finished;
  }
  char buffer[4096];
  // Reads until end of file or a read error; waitpid then collects the spawned process's own exit
  // status.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) finished.output.append(buffer, got);
  ::close(out[0]);
  ::waitpid(child, &finished.status, 0);
  return finished;
}

// A session bus of the test's own, so the name the program claims never
// meets a real session's.
class PrivateBus {
 public:
  // Starts dbus-daemon through a PATH search and blocks until it prints the first line, its
  // address. If spawning fails, pid_ is -1 and the address stays empty, which SetUp turns into a
  // failed assertion.
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
    int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) pid_ = -1;
    // The daemon prints its address once it listens.
    char byte = 0;
    while (pid_ > 0 && ::read(out[0], &byte, 1) == 1 && byte != '\n') address_ += byte;
    ::close(out[0]);
  }
  // Stops only a daemon this object started.
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Drops any inherited DBUS_SESSION_BUS_ADDRESS and appends the private one, so the program sees
// exactly one bus address.
std::vector<std::string> environment_with_bus(const std::string& address) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
    environment.emplace_back(*variable);
  }
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  return environment;
}

// release_ and bus_ are members, so the server and the daemon exist before SetUp and last past
// TearDown, covering every program run in a test.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The PID in the name keeps concurrent test processes apart; remove_all first clears anything
    // left under the same name by an earlier run.
    folder_ = fs::temp_directory_path() / ("mivora-update-install-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    program_ = folder_ / "mivora";
    // The program runs from a copy, so the install overwrites a throwaway file rather than the
    // built helper; mode 0755 lets it run and gives the test a mode to check afterwards.
    fs::copy_file(beside_tests("update_install_child"), program_);
    fs::permissions(program_, fs::perms(0755));
    authority_ = folder_ / "authority.pem";
    // The child reads this file from its third argument so it can trust the loopback server's
    // certificate.
    std::ofstream(authority_) << release_.server().trust_pem();
    ASSERT_FALSE(bus_.address().empty()) << "no private session bus";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Arguments follow the child's usage: manifest URL, public-key setting, CA file.
  Finished start_program() {
    return run({program_.string(), release_.manifest_url(), release_.signer().public_key_setting(),
                authority_.string()},
               environment_with_bus(bus_.address()));
  }

  TestReleaseServer release_;
  PrivateBus bus_;
  fs::path folder_;
  fs::path program_;
  fs::path authority_;
};

// Both program runs write to the same pipe: the copy prints "running 0.1.0", installs and
// restarts, then the restarted 0.2.0 finds the published 0.2.0 no newer than itself and prints "up
// to date".
TEST_F(UpdateInstall, InstallsTheNextVersionOverTheCopyAndRestartsIntoIt) {
  const std::string next = file_text(beside_tests("update_install_child_next"));
  ASSERT_FALSE(next.empty());
  release_.publish_signed("0.2.0", next);

  Finished finished = start_program();
  // "name taken" here would mean the restarted program met the old one's
  // claim on the bus and gave up.
  EXPECT_EQ(finished.output, "running 0.1.0\nrunning 0.2.0\nup to date\n");
  ASSERT_TRUE(WIFEXITED(finished.status));
  EXPECT_EQ(WEXITSTATUS(finished.status), 0);
  // The installed file must equal the next build byte for byte, keep mode 0755, and leave no
  // temporary beside it.
  EXPECT_EQ(file_text(program_), next);
  struct stat status {};
  ASSERT_EQ(::stat(program_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder_)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<fs::path>{"authority.pem", "mivora"}));
}

// The trusted comment names version 0.1.5 while the manifest announces 0.2.0, so verification
// fails: output stops at a failure line, 0.2.0 never runs and the copy is unchanged.
TEST_F(UpdateInstall, AReleaseSignedForAnotherVersionLeavesTheCopyUntouched) {
  const std::string next = file_text(beside_tests("update_install_child_next"));
  const std::string before = file_text(program_);
  release_.publish("0.2.0", next, release_.signer().sign(bytes_of(next), "timestamp:1\tfile:mivora version:0.1.5"));

  Finished finished = start_program();
  EXPECT_TRUE(finished.output.starts_with("running 0.1.0\nfailed: ")) << finished.output;
  EXPECT_EQ(finished.output.find("running 0.2.0"), std::string::npos);
  EXPECT_EQ(file_text(program_), before);
}

}  // namespace
}  // namespace mivora::updater
