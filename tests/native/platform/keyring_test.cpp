// The keyring runs against a private session bus with an unlocked
// gnome-keyring on it, as a desktop session would provide; every call goes
// through keyring_child so that each test picks its own bus.
#include "platform/keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"

extern char** environ;

namespace mivora::platform::keyring {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

struct Spawned {
  pid_t pid = -1;
  int output = -1;  // read end of its standard output
};

// Starts `argv` with `overrides` on top of this process's environment and
// `input` as its whole standard input.
Spawned spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& overrides,
              const std::string& input) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> environment_texts;
  for (const auto& [name, value] : variables) environment_texts.push_back(name + "=" + value);
  std::vector<char*> environment;
  for (std::string& text : environment_texts) environment.push_back(text.data());
  environment.push_back(nullptr);
  std::vector<std::string> argument_texts = argv;
  std::vector<char*> arguments;
  for (std::string& text : argument_texts) arguments.push_back(text.data());
  arguments.push_back(nullptr);

  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  Spawned spawned;
  if (posix_spawn(&spawned.pid, arguments[0], &actions, nullptr, arguments.data(), environment.data()) != 0) {
    spawned.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  (void)!::write(to_child[1], input.data(), input.size());
  ::close(to_child[1]);
  spawned.output = from_child[0];
  return spawned;
}

std::string read_line(int descriptor) {
  std::string line;
  char c = 0;
  while (::read(descriptor, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bus = on_path("dbus-daemon");
    auto keyring = on_path("gnome-keyring-daemon");
    auto gdbus = on_path("gdbus");
    if (!bus || !keyring || !gdbus) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or gdbus is not installed";
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    environment_ = {{"HOME", folder_.path().string()},
                    {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
                    {"XDG_DATA_HOME", (folder_ / "data").string()},
                    {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
    Spawned daemon = spawn({bus->string(), "--session", "--nofork", "--nopidfile", "--print-address=1"},
                           environment_, "");
    ASSERT_GT(daemon.pid, 0);
    bus_pid_ = daemon.pid;
    std::string address = read_line(daemon.output);
    ::close(daemon.output);
    ASSERT_FALSE(address.empty()) << "the session bus did not start";
    environment_["DBUS_SESSION_BUS_ADDRESS"] = address;
    // It returns once the unlocked keyring owns its name on the bus; it
    // leaves when the bus goes away. The password of this throwaway keyring
    // must not be empty: with none, the daemon makes no login keyring and
    // the first store asks for one through a prompt nobody can answer.
    Spawned unlock =
        spawn({keyring->string(), "--unlock", "--components=secrets"}, environment_, "throwaway test keyring");
    ASSERT_GT(unlock.pid, 0);
    ::close(unlock.output);
    ASSERT_EQ(wait_for(unlock.pid), 0);
    // The daemon takes its name on the bus a moment after the unlock
    // returns; a call before that would start a second, locked one.
    Spawned named = spawn({gdbus->string(), "wait", "--session", "--timeout", "120", "org.freedesktop.secrets"},
                          environment_, "");
    ASSERT_GT(named.pid, 0);
    ::close(named.output);
    ASSERT_EQ(wait_for(named.pid), 0) << "the keyring never took its name on the bus";
  }

  void TearDown() override {
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      wait_for(bus_pid_);
    }
  }

  // The child's one line: "ok", "ok <credential>" or "error <kind>".
  std::string call(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv{(fs::read_symlink("/proc/self/exe").parent_path() / "keyring_child").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto environment = environment_;
    for (const auto& [name, value] : extra) environment[name] = value;
    Spawned child = spawn(argv, environment, "");
    std::string line = read_line(child.output);
    ::close(child.output);
    wait_for(child.pid);
    return line;
  }

  test::TempFolder folder_;
  std::map<std::string, std::string> environment_;
  pid_t bus_pid_ = -1;
};

TEST_F(KeyringTest, CredentialsAreKeptPerDeviceUntilRemoved) {
  const std::string first = "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5";
  const std::string second = "0f8e1c52-5b0a-4f43-9d0e-2a7e7d0c1b11";
  EXPECT_EQ(call({"lookup", first}), "error NotFound");
  EXPECT_EQ(call({"store", first, "tok-1 with blanks, ünïcode"}), "ok");
  EXPECT_EQ(call({"lookup", first}), "ok tok-1 with blanks, ünïcode");
  EXPECT_EQ(call({"store", first, "tok-2"}), "ok");
  EXPECT_EQ(call({"store", second, "tok-other"}), "ok");
  EXPECT_EQ(call({"lookup", first}), "ok tok-2");
  EXPECT_EQ(call({"remove", first}), "ok");
  EXPECT_EQ(call({"lookup", first}), "error NotFound");
  EXPECT_EQ(call({"lookup", second}), "ok tok-other");
  EXPECT_EQ(call({"remove", first}), "ok");
}

TEST_F(KeyringTest, WithoutAKeyringServiceEveryCallFails) {
  std::map<std::string, std::string> no_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus").string()}};
  EXPECT_EQ(call({"store", "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", "tok"}, no_bus), "error NoService");
  EXPECT_EQ(call({"lookup", "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5"}, no_bus), "error NoService");
  // Nothing was kept anywhere else for later: the real keyring has no item.
  EXPECT_EQ(call({"lookup", "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5"}), "error NotFound");
}

}  // namespace
}  // namespace mivora::platform::keyring
