// Exports, installs or restores a project archive in an endless loop and
// prints a line after each finished round, so that a test can kill the
// process at any moment and then check what was left on disk.
//
//   archive_crash_child export MEDIA DOCUMENT DESTINATION
//   archive_crash_child install ARCHIVE MEDIA
//   archive_crash_child restore ARCHIVE FOLDER
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include <mivora/json.h>

#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "archive/archive_scan.h"

namespace {

using namespace mivora;

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

void report_round() {
  std::printf("done\n");
  std::fflush(stdout);
}

int export_forever(const char* media_folder, const char* document_path, const char* destination) {
  std::ifstream in(document_path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = json::parse(text);
  if (!document) return fail(document.error());
  const MediaStore media(media_folder);
  const std::atomic<bool> cancel{false};
  while (true) {
    auto exported = archive::export_archive(destination, document.value(), media, std::nullopt, cancel);
    if (!exported) return fail(exported.error().display_text());
    report_round();
  }
}

// Each round installs into a fresh folder of its own, so every round stores
// every original.
int install_forever(const char* archive_path, const std::string& media_root) {
  const std::atomic<bool> cancel{false};
  for (int round = 0;; ++round) {
    auto scanned = archive::scan_with_cancellation(archive_path, true, cancel);
    if (!scanned) return fail(scanned.error().display_text());
    auto media = MediaStore::create(media_root + "/round-" + std::to_string(round));
    if (!media) return fail(media.error().display_text());
    if (auto installed = archive::install(scanned.value(), *media.value(), true); !installed) {
      return fail(installed.error().display_text());
    }
    report_round();
  }
}

int restore_forever(const char* archive_path, const char* folder) {
  const std::atomic<bool> cancel{false};
  while (true) {
    auto scanned = archive::scan_with_cancellation(archive_path, true, cancel);
    if (!scanned) return fail(scanned.error().display_text());
    auto restored = archive::restore_archive_copy(scanned.value(), folder);
    if (!restored) return fail(restored.error());
    report_round();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "export" && argc == 5) return export_forever(argv[2], argv[3], argv[4]);
  if (mode == "install" && argc == 4) return install_forever(argv[2], argv[3]);
  if (mode == "restore" && argc == 4) return restore_forever(argv[2], argv[3]);
  std::fprintf(stderr, "usage: archive_crash_child export MEDIA DOCUMENT DESTINATION | install ARCHIVE MEDIA | "
                       "restore ARCHIVE FOLDER\n");
  return 2;
}
