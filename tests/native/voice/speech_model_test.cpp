/*
 * Tests SpeechModel, which installs a speech model file into a folder. The file either comes from
 * a download or is copied from a file the user chose, and it must match a ModelIdentity's size and
 * SHA-256 digest before a staged temporary is put in place. Each test builds models over a scratch
 * folder named after the test. Downloads come from a loopback HTTPS server whose routes serve
 * crafted bodies, headers and stalls. A failure hook injects errno values at named file steps.
 * Checks cover the error text, leftover files, status, the marker that verify() leaves after a
 * failed check, and remove()'s lock callback.
 */
#include "voice/speech_model.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "native/platform/https_test_server.h"
#include "test_build/stand_in_speech_model.h"
#include "native/voice/transcription_test_support.h"

namespace mivora::asr {
namespace {

namespace fs = std::filesystem;
using platform::files::ScopedFailureHook;
using platform::files::Step;
using testing::Route;

// Larger than one 64 KiB piece, so every case crosses piece boundaries.
constexpr std::size_t kSpeechModelSize = 200'003;

class SpeechModelTest : public ::testing::Test {
 protected:
  // Naming the scratch folder after the running test keeps each test's files apart. bytes_ holds
  // the expected model content that identities are built from.
  SpeechModelTest()
      : folder_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        bytes_(testing::model_bytes(kSpeechModelSize)) {}

  // Returns the first size bytes of the expected model. size must not exceed bytes_.size().
  std::string body(std::size_t size) const { return std::string(bytes_.begin(), bytes_.begin() + size); }
  std::string body() const { return body(bytes_.size()); }

  // A model whose download comes from the loopback server at `path`.
  std::unique_ptr<SpeechModel> downloading_model(const std::string& path = "/model.bin") {
    // The identity matches bytes_ and points at the loopback server. The server's trust_pem() goes
    // into the source so the TLS connection to it can succeed.
    return std::make_unique<SpeechModel>(
        folder_.path(), ModelSource{testing::identity_of(bytes_, server_.url(path)), server_.trust_pem()});
  }
  std::unique_ptr<SpeechModel> local_model() {
    // Same size and digest but no URL and an empty second source field, so only a chosen local
    // file can install this model.
    return std::make_unique<SpeechModel>(folder_.path(), ModelSource{testing::identity_of(bytes_), {}});
  }
  fs::path chosen_file(const std::vector<std::uint8_t>& content) {
    // The name depends only on the process id, so every call in one test returns the same path and
    // overwrites the previous content. The destructor's fs::remove simply returns false for
    // repeats already gone.
    fs::path path = fs::temp_directory_path() / ("mivora-chosen-" + std::to_string(::getpid()) + ".bin");
    testing::write_file(path, content);
    chosen_.push_back(path);
    return path;
  }
  ~SpeechModelTest() override {
    for (const fs::path& path : chosen_) fs::remove(path);
  }

  // Nothing of a failed setup stays behind.
  void expect_untouched(const SpeechModel& model) {
    EXPECT_FALSE(fs::exists(model.model_path()));
    EXPECT_TRUE(testing::temporaries_in(folder_.path()).empty());
    ModelStatus status = model.status();
    EXPECT_FALSE(status.installed);
    EXPECT_FALSE(status.downloading);
  }

  testing::ScratchFolder folder_;
  std::vector<std::uint8_t> bytes_;
  testing::HttpsTestServer server_;
  std::vector<fs::path> chosen_;
};

TEST_F(SpeechModelTest, DownloadInstallsTheVerifiedModel) {
  server_.route("/model.bin", Route{200, body(), {}});
  auto model = downloading_model();
  ASSERT_FALSE(model->installed());

  auto installed = model->setup(std::nullopt);

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::read_file(model->model_path()), bytes_);
  // After an exact install, received and total are both 200'003.
  EXPECT_EQ(model->status(), (ModelStatus{true, false, kSpeechModelSize, kSpeechModelSize}));
  EXPECT_TRUE(testing::temporaries_in(folder_.path()).empty());
  // Installed: a second setup reads nothing.
  ASSERT_TRUE(model->setup(std::nullopt));
  // One request in total proves the second setup returned without contacting the server.
  EXPECT_EQ(server_.requests(), 1);
}

TEST_F(SpeechModelTest, DownloadFailuresLeaveNothingAndSayWhy) {
  std::string other = body();
  // XOR at index 100'001 keeps the size but changes the digest.
  other[kSpeechModelSize / 2] ^= 0x5a;
  struct Case {
    const char* name;
    Route route;
    const char* text;
  };
  // Extra bytes fail as larger, whether or not the length was declared. A body cut at 70'000 bytes
  // fails as a read error. A complete but short body, or one of the right size with other bytes,
  // fails as a mismatch. HTTP 404 and 500 fail as a download failure.
  const std::vector<Case> cases = {
      {"one byte more", Route{200, body() + "x", {}}, kModelLargerText},
      {"one byte more, undeclared", Route{200, body() + "x", {}, Route::Behaviour::Undeclared}, kModelLargerText},
      {"short, cut off", Route{200, body(), {}, Route::Behaviour::CutShort, 70'000}, kModelReadText},
      {"short, complete", Route{200, body(kSpeechModelSize - 1), {}}, kModelMismatchText},
      {"same size, other bytes", Route{200, other, {}}, kModelMismatchText},
      {"not found", Route{404, "missing", {}}, kDownloadFailedText},
      {"server error", Route{500, "", {}}, kDownloadFailedText},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    server_.route("/model.bin", each.route);
    // Each case uses a fresh model over the same folder, so expect_untouched also proves earlier
    // cases left nothing there.
    auto model = downloading_model();
    auto installed = model->setup(std::nullopt);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), each.text);
    expect_untouched(*model);
  }
}

TEST_F(SpeechModelTest, FailedDownloadKeepsTheFileInPlace) {
  std::vector<std::uint8_t> older = testing::model_bytes(1'000, 3);
  testing::write_file(folder_.path() / kModelFileName, older);
  server_.route("/model.bin", Route{200, body(10), {}});
  auto model = downloading_model();

  // A 10-byte body fails the check. The older 1'000-byte file at the model name survives byte for
  // byte because the download was staged elsewhere.
  EXPECT_EQ(model->setup(std::nullopt).error(), kModelMismatchText);
  EXPECT_EQ(testing::read_file(folder_.path() / kModelFileName), older);
}

TEST_F(SpeechModelTest, CancelWhileWaitingForHeadersStopsBeforeTheFirstRead) {
  server_.route("/model.bin", Route{200, body(), {}, Route::Behaviour::StallBeforeHeaders});
  auto model = downloading_model();
  model->cancel_setup();  // before the setup: cleared by it
  std::optional<Result<void, std::string>> outcome;
  // Runs setup on its own thread because the server holds back its headers. outcome is written
  // there and read only after join().
  std::thread setup([&] { outcome = model->setup(std::nullopt); });
  // Waiting for the server to see the request ensures setup is in flight before the concurrent
  // calls below.
  server_.wait_for_requests(1);
  EXPECT_TRUE(model->status().downloading);
  // A second setup never waits for the running one; nor does removal.
  EXPECT_EQ(model->setup(std::nullopt).error(), "Model setup is already running.");
  // The error is remove's own text, not the callback's, so a running setup refuses removal.
  EXPECT_EQ(model->remove([]() -> Result<std::unique_lock<std::mutex>, std::string> {
                       return err(std::string("jobs were asked"));
                     }).error(),
            "Finish model setup first.");
  // This cancel arrives during setup and must end the stalled wait.
  model->cancel_setup();
  setup.join();

  EXPECT_EQ(outcome->error(), kSetupCanceledText);
  expect_untouched(*model);
  // No body byte was read, so the status count stays at zero.
  EXPECT_EQ(model->status().received, 0u);
}

TEST_F(SpeechModelTest, CancelMidBodyKeepsWhatWasReceivedInTheStatusOnly) {
  // 100'000 bytes crosses one 65'536-byte piece boundary before the server stalls.
  constexpr std::size_t kSent = 100'000;
  server_.route("/model.bin", Route{200, body(), {}, Route::Behaviour::StallMidBody, kSent});
  auto model = downloading_model();
  std::optional<Result<void, std::string>> outcome;
  std::thread setup([&] { outcome = model->setup(std::nullopt); });
  // The status is the only sign of progress there is; the server holds the
  // rest until it stops, so the count settles at what was sent.
  for (int spins = 0; model->status().received < kSent && spins < 600'000'000; ++spins) std::this_thread::yield();
  model->cancel_setup();
  setup.join();

  EXPECT_EQ(outcome->error(), kSetupCanceledText);
  // The received count survives the cancel while the partial file is deleted.
  EXPECT_EQ(model->status().received, kSent);
  EXPECT_TRUE(testing::temporaries_in(folder_.path()).empty());
  EXPECT_FALSE(fs::exists(model->model_path()));
}

TEST_F(SpeechModelTest, LocalFileIsCheckedLikeADownload) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;
    const char* text;  // null: installs
  };
  // One extra zero byte and one missing last byte: the closest sizes on each side of the expected
  // one.
  std::vector<std::uint8_t> longer = bytes_;
  longer.push_back(0);
  std::vector<std::uint8_t> shorter(bytes_.begin(), bytes_.end() - 1);
  const std::vector<Case> cases = {
      {"one byte more", longer, kModelLargerText},
      {"one byte short", shorter, kModelMismatchText},
      {"empty", {}, kModelMismatchText},
      {"exact", bytes_, nullptr},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    auto model = local_model();
    auto installed = model->setup(chosen_file(each.content));
    if (!each.text) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(testing::read_file(model->model_path()), bytes_);
      EXPECT_TRUE(model->installed());
      continue;
    }
    EXPECT_EQ(installed.error(), each.text);
    expect_untouched(*model);
  }
  // The "exact" case left an installed file in this folder. Setup on an installed model succeeds
  // without opening the chosen path.
  auto model = local_model();
  EXPECT_TRUE(model->setup(folder_.path() / "no such file")) << "installed: nothing is read";
}

TEST_F(SpeechModelTest, UnreadableChoiceIsRefusedBeforeStaging) {
  auto model = local_model();
  // Nothing is installed in this test's folder, so a missing choice fails at reading, before any
  // temporary exists.
  EXPECT_EQ(model->setup(folder_.path() / "no such file").error(), "The selected model could not be read.");
  expect_untouched(*model);
}

TEST_F(SpeechModelTest, EveryFailingStepOfAnInstallLeavesTheModelNotInstalled) {
  struct Case {
    Step step;
    const char* text;
  };
  // Each injected step maps to its own message. Open comes before staging, so it reports the
  // choice unreadable.
  const std::vector<Case> cases = {
      {Step::Open, "The selected model could not be read."},
      {Step::Create, "The model could not be staged."},
      {Step::Read, kModelReadText},
      {Step::Write, "The model could not be written. Check free disk space."},
      {Step::SyncFile, "The verified model could not be saved."},
      {Step::Rename, "The verified model could not be installed."},
      {Step::SyncFolder, "The model directory could not be saved."},
  };
  fs::path chosen = chosen_file(bytes_);
  for (const Case& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.step));
    // Each case starts with no file at the model name, whatever the previous case left.
    fs::remove(folder_.path() / kModelFileName);
    auto model = local_model();
    // Result has to start with some value. ok() is overwritten by the setup inside the hook's
    // scope.
    Result<void, std::string> installed = ok();
    {
      // The hook returns EIO for the targeted step only and 0 for every other step. It is removed
      // at the closing brace, before the checks.
      ScopedFailureHook hook([&](Step step) { return step == each.step ? EIO : 0; });
      installed = model->setup(chosen);
    }
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), each.text);
    EXPECT_FALSE(model->installed());
    EXPECT_FALSE(model->status().downloading);
    EXPECT_TRUE(testing::temporaries_in(folder_.path()).empty());
  }
}

TEST_F(SpeechModelTest, FailedVerificationMarksTheModelUntilASetupReplacesIt) {
  std::vector<std::uint8_t> damaged = bytes_;
  // Flipping one bit keeps the size, so the start-up size check still passes.
  damaged[0] ^= 1;
  testing::write_file(folder_.path() / kModelFileName, damaged);
  auto model = local_model();
  ASSERT_TRUE(model->installed()) << "start-up looks at the size only";

  EXPECT_EQ(model->verify().error(), kVerifyFailedText);
  // A failed verify() writes a marker file next to the model, and installed() reports false from
  // then on.
  EXPECT_TRUE(fs::exists(folder_.path() / kModelMarkerName));
  EXPECT_FALSE(model->installed());
  EXPECT_FALSE(local_model()->installed()) << "the marker outlives the process";

  // Removal leaves the marker; the next setup deletes it.
  ASSERT_TRUE(model->remove([]() -> Result<std::unique_lock<std::mutex>, std::string> {
    return ok(std::unique_lock<std::mutex>());
  }));
  EXPECT_FALSE(fs::exists(model->model_path()));
  EXPECT_TRUE(fs::exists(folder_.path() / kModelMarkerName));
  // A successful setup from a chosen exact copy deletes the marker, and verify() then passes.
  ASSERT_TRUE(model->setup(chosen_file(bytes_)));
  EXPECT_FALSE(fs::exists(folder_.path() / kModelMarkerName));
  EXPECT_TRUE(model->verify());
}

TEST_F(SpeechModelTest, VerificationThatCannotMarkAsksForDiskSpace) {
  // Right size, different content (seed 9), so verify() always fails and then tries to write the
  // marker.
  testing::write_file(folder_.path() / kModelFileName, testing::model_bytes(kSpeechModelSize, 9));
  auto model = local_model();
  for (Step failing : {Step::Create, Step::SyncFile, Step::SyncFolder}) {
    SCOPED_TRACE(static_cast<int>(failing));
    fs::remove(folder_.path() / kModelMarkerName);
    // ENOSPC at the create, file-sync or folder-sync step of the marker write changes the error
    // text. installed() still reports false.
    ScopedFailureHook hook([&](Step step) { return step == failing ? ENOSPC : 0; });
    EXPECT_EQ(model->verify().error(), kVerifyMarkFailedText);
    EXPECT_FALSE(model->installed());
  }
  // A marker left from before is emptied and kept.
  testing::write_file(folder_.path() / kModelMarkerName, {1, 2, 3});
  EXPECT_EQ(model->verify().error(), kVerifyFailedText);
  EXPECT_EQ(fs::file_size(folder_.path() / kModelMarkerName), 0u);
}

TEST_F(SpeechModelTest, RemovalWaitsForNoActiveJob) {
  testing::write_file(folder_.path() / kModelFileName, bytes_);
  auto model = local_model();
  // The callback's error is passed through unchanged, and the installed file stays.
  auto refused = model->remove([]() -> Result<std::unique_lock<std::mutex>, std::string> {
    return err(std::string("Finish or cancel active transcriptions before removing the model."));
  });
  EXPECT_EQ(refused.error(), "Finish or cancel active transcriptions before removing the model.");
  EXPECT_TRUE(model->installed());
  EXPECT_TRUE(fs::exists(model->model_path()));
}

TEST(SpeechModelIdentity, IncompleteIdentityRefusesTheDownloadAtOnce) {
  testing::ScratchFolder folder("identity");
  // An identity with no digest refuses at once with "service unavailable" and never reaches the
  // port.
  SpeechModel model(folder.path(), ModelSource{ModelIdentity{"https://127.0.0.1:9/model.bin", 10, ""}, {}});
  EXPECT_EQ(model.setup(std::nullopt).error(), "The download service is unavailable.");
  EXPECT_TRUE(testing::temporaries_in(folder.path()).empty());
}

TEST(SpeechModelIdentity, BuiltInIdentityIsThePinnedModel) {
  // Pins the shipped URL, size and digest exactly, so any change to the built-in identity must
  // also change this test.
  ModelIdentity built_in = built_in_model_identity();
  EXPECT_EQ(built_in.url,
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
            "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(built_in.bytes, 574'041'195u);
  EXPECT_EQ(built_in.sha256, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
}

// The shipped size and digest, with the address moved to a loopback server
// that never sends anywhere near the whole model: each answer fails as soon
// as the checks can tell.
TEST(SpeechModelIdentity, BuiltInIdentityRefusesWhatIsNotTheModel) {
  testing::HttpsTestServer server;
  // Declares the full built-in size while the route sends only 70'000 bytes.
  const std::string declared_whole = "Content-Length: 574041195";
  const std::string generated(70'000, 'g');
  struct Case {
    const char* name;
    Route route;
    const char* text;
  };
  // The error page and short body end well before the expected size, so they fail as mismatches. A
  // declared 1'073'741'824 bytes (2^30) exceeds the expected size and fails as larger. A
  // connection that closes after 70'000 of the declared bytes fails as a read error. HTTP 503 is a
  // download failure.
  const std::vector<Case> cases = {
      {"an error page served as the model", Route{200, "<html>Rate limited</html>", {}}, kModelMismatchText},
      {"a short body", Route{200, generated, {}}, kModelMismatchText},
      {"a long body", Route{200, generated, {"Content-Length: 1073741824"}, Route::Behaviour::Undeclared},
       kModelLargerText},
      {"a dropped connection", Route{200, generated, {declared_whole}, Route::Behaviour::Undeclared},
       kModelReadText},
      {"a refused request", Route{503, "busy", {}}, kDownloadFailedText},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    testing::ScratchFolder folder("built-in");
    server.route("/model.bin", each.route);
    ModelIdentity identity = built_in_model_identity();
    identity.url = server.url("/model.bin");
    SpeechModel model(folder.path(), ModelSource{identity, server.trust_pem()});
    auto installed = model.setup(std::nullopt);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), each.text);
    EXPECT_FALSE(fs::exists(model.model_path()));
    EXPECT_TRUE(testing::temporaries_in(folder.path()).empty());
    // Even after a failure, status reports the identity's full size as the total.
    EXPECT_EQ(model.status().bytes, 574'041'195u);
    EXPECT_FALSE(model.status().installed);
  }
}

TEST(SpeechModelIdentity, BuiltInIdentityWithoutNetworkAsksToCheckTheConnection) {
  testing::ScratchFolder folder("offline");
  ModelIdentity identity = built_in_model_identity();
  // Nothing listens on the discard port of the loopback interface.
  identity.url = "https://127.0.0.1:9/ggml-large-v3-turbo-q5_0.bin";
  SpeechModel model(folder.path(), ModelSource{identity, {}});
  // A refused connection gives the same text as an HTTP error status.
  EXPECT_EQ(model.setup(std::nullopt).error(), kDownloadFailedText);
  EXPECT_TRUE(testing::temporaries_in(folder.path()).empty());
}

}  // namespace
}  // namespace mivora::asr

namespace mivora::asr {
namespace {

// The accepted form is a decimal size, exactly one space, and 64 lowercase hex digits. Rejected
// forms include a missing digest, a leading space, a minus sign, two spaces, a suffix on the
// number, uppercase hex and a 65-character digest. Also rejected is 99'999'999'999'999'999'999,
// which exceeds the 64-bit maximum of 18'446'744'073'709'551'615.
TEST(StandInIdentity, OnlyASizeAndALowercaseDigestAreRead) {
  const std::string digest(64, 'a');
  auto read = parse_stand_in_identity("12 " + digest);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, 12u);
  EXPECT_EQ(read->sha256, digest);
  EXPECT_TRUE(read->url.empty()) << "a stand-in is never downloaded";
  for (const std::string& text : {std::string("12"), " " + digest, "-1 " + digest, "12  " + digest, "12x " + digest,
                                  "12 " + std::string(64, 'A'), "12 " + digest + "0",
                                  "99999999999999999999 " + digest}) {
    EXPECT_FALSE(parse_stand_in_identity(text)) << text;
  }
}

}  // namespace
}  // namespace mivora::asr
