#include "shell/text_export.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace mivora::text_export {

namespace files = platform::files;

std::string suggested_name(std::string_view filename) {
  std::string name(filename);
  for (char& letter : name) {
    if (letter == '/' || letter == ':' || letter == '\\') letter = '-';
  }
  return name;
}

Result<void, std::string> check_size(std::string_view text) {
  if (text.size() > kMaxExportBytes) return err(std::string(kTooLargeText));
  return ok();
}

namespace {

// The file's own write and flush texts do not name it; these name the
// temporary file that failed.
std::string failure_at(const files::TempFile& file, const files::IoError& error) {
  return error.message + " (" + file.path().string() + ")";
}

// The file creation mask of the process. umask() cannot be read without
// setting it, which would race with other threads creating files.
constexpr mode_t kUsualMask = 022;
constexpr std::string_view kMaskField = "Umask:";
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(kMaskField)) continue;
    const std::size_t start = line.find_first_not_of(" \t", kMaskField.size());
    unsigned mask = 0;
    if (start == std::string::npos) break;
    auto parsed = std::from_chars(line.data() + start, line.data() + line.size(), mask, 8);
    if (parsed.ec == std::errc()) return static_cast<mode_t>(mask);
    break;
  }
  return kUsualMask;
}

}  // namespace

Result<void, std::string> write_export(const std::filesystem::path& path, std::string_view text) {
  // A bare name or the root names no folder to write into.
  if (!path.has_filename() || !path.has_parent_path()) return err(std::string(kNoFolderText));
  auto temporary = files::TempFile::create(path.parent_path());
  if (!temporary) return err(temporary.error().message);
  files::TempFile& file = temporary.value();
  // Temporary files are private to the program; an exported file is the
  // user's and gets the permissions any new file of theirs would get.
  std::error_code ignored;
  std::filesystem::permissions(file.path(), static_cast<std::filesystem::perms>(0666 & ~creation_mask()), ignored);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = file.write(bytes); !written) return err(failure_at(file, written.error()));
  if (auto synced = file.sync(); !synced) return err(failure_at(file, synced.error()));
  if (auto moved = file.persist_replacing(path); !moved) return err(moved.error().message);
  return ok();
}

Result<bool, std::string> export_text_file(const ChooseDestination& choose, std::string_view title,
                                           std::string_view filename, std::string_view text) {
  if (auto size = check_size(text); !size) return err(size.error());
  auto chosen = choose(title, suggested_name(filename));
  if (!chosen) return err(chosen.error());
  if (!chosen.value()) return ok(false);
  if (auto written = write_export(*chosen.value(), text); !written) return err(written.error());
  return ok(true);
}

}  // namespace mivora::text_export
