// A stand-in for the program in the install test: it claims the program's
// single-instance bus name as the window shell does, asks the release server
// for a newer version, installs it over its own executable and restarts the
// way the program does after an update. It is built twice, once as the
// running version and once as the next one the test publishes; only this
// test build reads the certificate authority of the test's loopback server
// from its command line.
//
//   update_install_child MANIFEST_URL PUBLIC_KEY CA_FILE
//
// Standard output: "running VERSION", then "up to date" or the install's
// failure; "name taken" when another process owns the bus name.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app_context.h"
#include "updates/updater.h"
#include "updates/updates.h"

namespace {

constexpr int kNameTaken = 3;
constexpr int kFailed = 2;

int fail(const std::string& text) {
  std::printf("failed: %s\n", text.c_str());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: MANIFEST_URL PUBLIC_KEY CA_FILE");
  GApplication* application =
      g_application_new(std::string(mivora::kIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (!g_application_register(application, nullptr, nullptr) || g_application_get_is_remote(application)) {
    std::printf("name taken\n");
    return kNameTaken;
  }
  std::printf("running %s\n", MIVORA_CHILD_VERSION);
  std::fflush(stdout);

  std::ifstream authority(argv[3]);
  std::string trust((std::istreambuf_iterator<char>(authority)), {});
  auto executable = mivora::updates::running_executable();
  if (!executable) return fail(executable.error());
  mivora::updater::Settings settings{argv[1], argv[2], true};
  auto updater = mivora::updater::Updater::create(
      settings, mivora::updater::Installation{MIVORA_CHILD_VERSION, executable.value(), trust});
  if (!updater) return fail(updater.error());
  auto release = updater.value().check();
  if (!release) return fail(release.error());
  if (!release.value()) {
    std::printf("up to date\n");
    return 0;
  }
  auto update = updater.value().download(*release.value());
  if (!update) return fail(update.error());
  if (auto verified = updater.value().verify(update.value()); !verified) return fail(verified.error());
  if (auto installed = updater.value().install(update.value()); !installed) return fail(installed.error());
  std::fflush(stdout);
  // The program's own order after the run loop: hand the name over, tear the
  // shell (and with it the application) down, start the new program.
  mivora::updates::hand_over_instance_name();
  g_object_unref(application);
  return mivora::updates::relaunch(executable.value(), argv);
}
