#include "capture/quick_capture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <mivora/json.h>

#include "fixtures/temp_folder.h"
#include "media/media.h"
#include "store/storage.h"

namespace mivora::capture {
namespace {

namespace fs = std::filesystem;

// A WAV original of exactly `size` bytes stored under `hash`: a header, then
// silence left as a hole in the file so the test writes almost nothing.
void write_wav(const fs::path& path, std::uint64_t size) {
  std::string header = "RIFF....WAVEfmt ";
  const char format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x44, static_cast<char>(0xAC), 0, 0,
                         static_cast<char>(0x88), 0x58, 1, 0, 2, 0, 16, 0};
  header.append(format, sizeof format);
  header += "data";
  header.append(4, '\xff');
  std::ofstream(path, std::ios::binary) << header;
  fs::resize_file(path, size);
}

std::optional<CaptureDetails> with_original(const std::string& hash, const char* mime) {
  json::Value details = {{"original", {{"hash", hash}, {"mime", mime}, {"filename", "take.wav"}}}};
  return read_capture_details(details).value();
}

TEST(QuickCaptureOriginal, OverSixtyFourMebibytesOnlyWithoutSync) {
  test::TempFolder folder;
  const fs::path media_folder = folder.path() / "media";
  fs::create_directories(media_folder);
  MediaStore media(media_folder);
  auto store = Store::open((folder.path() / "workspace.sqlite3").string()).value();
  const std::string at_limit(64, 'a');
  const std::string over_limit(64, 'b');
  write_wav(media_folder / at_limit, kLargeOriginalBytes);
  write_wav(media_folder / over_limit, kLargeOriginalBytes + 1);

  EXPECT_TRUE(check_original(with_original(over_limit, "audio/wav"), media, *store));
  auto bound = store->with_connection([](platform::sqlite::Connection& connection) -> Result<void, StoreError> {
    auto ran = connection.execute("INSERT INTO sync_binding VALUES (1, 'library', 'device', 1, 0)");
    if (!ran) return err(StoreError::database(ran.error()));
    return ok();
  });
  ASSERT_TRUE(bound);
  EXPECT_TRUE(check_original(with_original(at_limit, "audio/wav"), media, *store));
  EXPECT_EQ(check_original(with_original(over_limit, "audio/wav"), media, *store).error(),
            "Media files over 64 MiB are supported in local workspaces. This workspace uses sync.");
  EXPECT_EQ(check_original(with_original(std::string(64, 'c'), "audio/wav"), media, *store).error(),
            "the original file is missing or invalid");
  EXPECT_FALSE(check_original(with_original(at_limit, "image/png"), media, *store));
  EXPECT_TRUE(check_original(std::nullopt, media, *store));
}

}  // namespace
}  // namespace mivora::capture
