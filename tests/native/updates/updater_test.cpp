/*
 * Tests the updater from signature checks to replacing the executable. The signature and version
 * tests call update_signature and is_newer directly; UpdaterTest drives Updater against a
 * TestReleaseServer on loopback with a fresh key, in the order the program uses: check() fetches
 * the manifest and returns an optional Release, download() fetches and verifies the file, verify()
 * checks the bytes again, and install() replaces the executable in a per-test folder. Failures
 * come from server routes that error, trickle or cut short, and from the file layer's failure
 * hook; a fork-and-kill test interrupts installs at random moments.
 */
#include "updates/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include <mivora/json.h>

#include "platform/files.h"
#include "native/platform/https_test_server.h"
#include "updates/update_signature.h"
#include "native/updates/update_test_support.h"

namespace mivora::updater {
namespace {

using mivora::testing::base64_of;
using mivora::testing::bytes_of;
using mivora::testing::HttpsTestServer;
using mivora::testing::Route;
using mivora::testing::TestReleaseServer;
using mivora::testing::TestSigner;
namespace fs = std::filesystem;

// A small shell script used as the new release's bytes in most tests.
constexpr std::string_view kNewProgram = "#!/bin/sh\necho new program\n";

TEST(UpdateSignature, AcceptsOnlyAnUntouchedFileSignedForItsVersionWithTheKey) {
  TestSigner signer;
  TestSigner stranger;
  auto key = update_signature::parse_public_key(signer.public_key_setting());
  ASSERT_TRUE(key) << key.error();
  const std::string file(kNewProgram);
  const std::string good_comment = "timestamp:1700000000\tfile:mivora version:0.2.0";

  std::string tampered_comment = signer.sign(bytes_of(file), good_comment);
  // 13 is the length of "version:0.2.0", so only the version token changes and the global
  // signature no longer matches the comment.
  tampered_comment.replace(tampered_comment.find("version:0.2.0"), 13, "version:0.3.0");

  struct Case {
    const char* name;
    std::string file;
    std::string signature;
    const char* version;
    bool accepted;
  };
  const Case cases[] = {
      {"prehashed", file, signer.sign(bytes_of(file), good_comment, true), "0.2.0", true},
      {"plain", file, signer.sign(bytes_of(file), good_comment, false), "0.2.0", true},
      {"tampered file", file + " ", signer.sign(bytes_of(file), good_comment), "0.2.0", false},
      {"tampered trusted comment", file, tampered_comment, "0.3.0", false},
      {"another key", file, stranger.sign(bytes_of(file), good_comment), "0.2.0", false},
      {"another key under our key id", file,
       stranger.with_key_id_of(signer).sign(bytes_of(file), good_comment), "0.2.0", false},
      {"signed for another version", file, signer.sign(bytes_of(file), "version:0.1.9"), "0.2.0", false},
      {"version only as a prefix", file, signer.sign(bytes_of(file), "version:0.2.0.1"), "0.2.0", false},
      {"names no version", file, signer.sign(bytes_of(file), "timestamp:1700000000"), "0.2.0", false},
      {"not a signature file", file, "untrusted comment: x\nAAAA\n", "0.2.0", false},
  };
  for (const Case& item : cases) {
    auto verified = update_signature::verify(bytes_of(item.file), item.signature, key.value(), item.version);
    EXPECT_EQ(bool(verified), item.accepted) << item.name << (verified ? "" : ": " + verified.error());
  }
}

// Refused are text that is not Base64, a decoded file with the comment line but no key line, and
// empty text.
TEST(UpdateSignature, RefusesMalformedPublicKeys) {
  TestSigner signer;
  std::string comment_only = base64_of(std::string_view("untrusted comment: key\n"));
  for (const std::string& setting : {std::string("not base64!"), comment_only, std::string()}) {
    EXPECT_FALSE(update_signature::parse_public_key(setting)) << setting;
  }
  EXPECT_TRUE(update_signature::parse_public_key(signer.public_key_setting()));
}

TEST(UpdateVersions, OnlyAStrictlyNewerReleaseVersionIsNewer) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.0", "0.1.0", true},   {"0.1.0", "0.1.0", false},  {"0.0.9", "0.1.0", false},
      {"0.10.0", "0.9.0", true},  {"1.0.0", "0.99.99", true}, {"0.2", "0.1.0", false},
      {"0.2.0-beta", "0.1.0", false}, {"+1.0.0", "0.1.0", false}, {"0.2.0", "garbage", false},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(is_newer(item.candidate, item.current), item.newer) << item.candidate << " vs " << item.current;
  }
}

// A release server on loopback with a fresh signing key: the manifest at
// /updates/latest.json and the file it names.
class UpdaterTest : public ::testing::Test {
 protected:
  // The PID and the test name keep folders apart across processes and tests; the executable starts
  // as "old program" with mode 0755, so install tests can check both content and mode.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("mivora-updater-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    executable_ = folder_ / "mivora";
    std::ofstream(executable_) << "old program";
    fs::permissions(executable_, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(folder_); }

  void publish(const std::string& version, const std::string& file, const std::string& signature) {
    release_.publish(version, file, signature);
  }

  void publish_signed(const std::string& version, const std::string& file = std::string(kNewProgram)) {
    release_.publish_signed(version, file);
  }

  // Each call makes a fresh Updater for the given running version, by default 0.1.0, below the
  // 0.2.0 most tests publish.
  Updater updater(const std::string& running = "0.1.0") {
    auto created = Updater::create(release_.settings(), release_.installation(running, executable_));
    if (!created) ADD_FAILURE() << created.error();
    return std::move(created).value();
  }

  std::string executable_content() {
    std::ifstream in(executable_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<fs::path> folder_entries() {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder_)) entries.push_back(entry.path().filename());
    return entries;
  }

  TestReleaseServer release_;
  // These references bind to parts of release_, which is declared first and so already constructed
  // when they are initialised.
  HttpsTestServer& server_ = release_.server();
  TestSigner& signer_ = release_.signer();
  fs::path folder_;
  fs::path executable_;
};

// The same route is published over in each round, and a fresh updater at 0.1.0 checks it: 0.2.0 is
// offered, while an equal or older version gives an empty optional rather than an error.
TEST_F(UpdaterTest, OffersOnlyANewerRelease) {
  for (auto [published, offered] : {std::pair{"0.2.0", true}, std::pair{"0.1.0", false}, std::pair{"0.0.5", false}}) {
    publish_signed(published);
    auto checked = updater().check();
    ASSERT_TRUE(checked) << checked.error();
    ASSERT_EQ(checked.value().has_value(), offered) << published;
    if (offered) {
      EXPECT_EQ(checked.value()->version, published);
    }
  }
}

// Each manifest must make check() fail rather than report no update: HTTP 500, a body that is not
// JSON, no version, and platforms without an entry for this machine.
TEST_F(UpdaterTest, CheckFailuresAreReported) {
  struct Case {
    const char* name;
    Route manifest;
  };
  const Case cases[] = {
      {"server error", Route{500, "{}"}},
      {"not JSON", Route{200, "<html>"}},
      {"no version", Route{200, R"({"platforms": {}})"}},
      {"no file for this machine", Route{200, R"({"version": "0.2.0", "platforms": {"windows": {}}})"}},
  };
  for (const Case& item : cases) {
    server_.route("/updates/latest.json", item.manifest);
    EXPECT_FALSE(updater().check()) << item.name;
  }
}

// The declared size bounds the download and sets its deadline, so a file
// entry must declare one that an update file can have.
TEST_F(UpdaterTest, AFileEntryMustDeclareAUsableSize) {
  const std::string signature = base64_of(signer_.sign(bytes_of(kNewProgram), "version:0.2.0"));
  // Builds the manifest TestReleaseServer::publish would, except that size is set only when given,
  // so each case changes just that field.
  auto manifest = [&](std::optional<json::Value> size) {
    json::Value entry{{"url", server_.url("/files/mivora")}, {"signature", signature}};
    if (size) entry["size"] = *size;
    return json::serialize(json::Value{{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", entry}}}});
  };
  struct Case {
    const char* name;
    std::optional<json::Value> size;
    bool offered;
  };
  // A size matching the file is offered; a missing size, size as text, a negative size, zero and
  // one byte over kMaxUpdateBytes are not. The check `checked && checked.value()` treats an error
  // and "nothing offered" alike.
  const Case cases[] = {
      {"declared", json::Value(kNewProgram.size()), true},
      {"no size", std::nullopt, false},
      {"size as text", json::Value("28"), false},
      {"negative size", json::Value(-1), false},
      {"empty file", json::Value(0), false},
      {"over the largest update", json::Value(kMaxUpdateBytes + 1), false},
  };
  for (const Case& item : cases) {
    server_.route("/updates/latest.json", Route{200, manifest(item.size)});
    auto checked = updater().check();
    EXPECT_EQ(checked && checked.value(), item.offered) << item.name << (checked ? "" : ": " + checked.error());
  }
}

// A server that sends a byte now and then never stalls the transfer, so only
// the deadlines end it: the manifest's own, and the file's, which grows with
// its declared size.
TEST_F(UpdaterTest, TricklingTransfersEndAtTheirDeadlines) {
  // 100000 bytes at 200000 bytes per second with no allowance gives a file deadline of 500 ms, as
  // asserted below; the manifest gets 300 ms.
  const std::string file(100'000, '#');
  publish_signed("0.2.0", file);
  Route trickling{200, file};
  trickling.behaviour = Route::Behaviour::Trickle;
  Deadlines short_deadlines;
  short_deadlines.manifest = std::chrono::milliseconds(300);
  short_deadlines.file_allowance = std::chrono::milliseconds(0);
  short_deadlines.file_bytes_per_second = 200'000;
  ASSERT_EQ(file_deadline(file.size(), short_deadlines), std::chrono::milliseconds(500));
  auto checker = Updater::create(release_.settings(), release_.installation("0.1.0", executable_), short_deadlines);
  ASSERT_TRUE(checker);
  auto release = checker.value().check();
  ASSERT_TRUE(release && release.value());

  // The check above ran on the normal routes so there is a release; now only the file trickles,
  // and download must end with a timeout error ("imeout" matches either capitalisation).
  server_.route("/files/mivora", trickling);
  auto downloaded = checker.value().download(*release.value());
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().find("imeout"), std::string::npos) << downloaded.error();

  // Now the manifest itself trickles, so check()'s own deadline must end it.
  server_.route("/updates/latest.json", trickling);
  auto checked = checker.value().check();
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("imeout"), std::string::npos) << checked.error();
}

TEST_F(UpdaterTest, DownloadVerifiesTheFileAgainstTheAnnouncedVersion) {
  const std::string file(kNewProgram);
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    bool accepted;
  };
  // Every case announces 0.2.0; download must refuse a file changed after signing, a signature
  // whose comment names 0.1.5, and a signature from a key the updater was not given.
  const Case cases[] = {
      {"valid", file, signer_.sign(bytes_of(file), "version:0.2.0"), true},
      {"tampered file", file + "rm -rf ~\n", signer_.sign(bytes_of(file), "version:0.2.0"), false},
      {"signature of an older release", file, signer_.sign(bytes_of(file), "version:0.1.5"), false},
      {"wrong key", file, TestSigner().sign(bytes_of(file), "version:0.2.0"), false},
  };
  for (const Case& item : cases) {
    publish("0.2.0", file, item.signature);
    server_.route("/files/mivora", Route{200, item.served});
    Updater checker = updater();
    auto release = checker.check();
    ASSERT_TRUE(release && release.value()) << item.name;
    auto downloaded = checker.download(*release.value());
    EXPECT_EQ(bool(downloaded), item.accepted) << item.name << (downloaded ? "" : ": " + downloaded.error());
  }
}

TEST_F(UpdaterTest, DownloadCutShortFails) {
  publish_signed("0.2.0");
  // Only the first 5 bytes of the file are sent before the transfer ends, so the body is shorter
  // than the declared size.
  Route cut{200, std::string(kNewProgram)};
  cut.behaviour = Route::Behaviour::CutShort;
  cut.sent_bytes = 5;
  server_.route("/files/mivora", cut);
  Updater checker = updater();
  auto release = checker.check();
  ASSERT_TRUE(release && release.value());
  EXPECT_FALSE(checker.download(*release.value()));
}

TEST_F(UpdaterTest, VerifyBeforeInstallCatchesBytesChangedAfterDownload) {
  publish_signed("0.2.0");
  Updater checker = updater();
  auto update = checker.download(*checker.check().value());
  ASSERT_TRUE(update) << update.error();
  EXPECT_TRUE(checker.verify(update.value()));
  // Flipping one bit of the downloaded bytes must make verify() fail, so it checks the bytes again
  // rather than trusting the earlier download.
  update.value().bytes.back() ^= 1;
  EXPECT_FALSE(checker.verify(update.value()));
  // Once this version runs, the same file is no longer an update.
  update.value().bytes.back() ^= 1;
  // With the bytes restored, an updater running 0.2.0 still refuses them, since 0.2.0 is not newer
  // than itself.
  EXPECT_FALSE(updater("0.2.0").verify(update.value()));
}

TEST_F(UpdaterTest, InstallReplacesTheExecutableWithAnExecutableFile) {
  publish_signed("0.2.0");
  Updater checker = updater();
  auto update = checker.download(*checker.check().value());
  ASSERT_TRUE(update) << update.error();
  // After install the executable holds the new bytes, keeps mode 0755, and the folder holds
  // nothing but it.
  ASSERT_TRUE(checker.install(update.value()));
  EXPECT_EQ(executable_content(), kNewProgram);
  struct stat status {};
  ASSERT_EQ(::stat(executable_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"mivora"});
}

// Root ignores folder permissions, so the refusals come from the file layer's
// failure hook; each leaves the old program whole and no temporary behind.
TEST_F(UpdaterTest, FailedInstallLeavesTheOldProgram) {
  publish_signed("0.2.0");
  Updater checker = updater();
  auto update = checker.download(*checker.check().value());
  ASSERT_TRUE(update) << update.error();
  using platform::files::Step;
  // Each step of the write fails in turn with EACCES: creating the temporary, writing, syncing and
  // renaming. Each must report a permission error ("ermission"), keep the old content and leave no
  // temporary.
  for (Step failing : {Step::Create, Step::Write, Step::SyncFile, Step::Rename}) {
    platform::files::ScopedFailureHook hook([failing](Step step) { return step == failing ? EACCES : 0; });
    auto installed = checker.install(update.value());
    ASSERT_FALSE(installed) << static_cast<int>(failing);
    EXPECT_NE(installed.error().find("ermission"), std::string::npos) << installed.error();
    EXPECT_EQ(executable_content(), "old program");
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"mivora"});
  }
}

// A child installs two versions in turn until it is killed at a random
// moment; whatever the moment, the program on disk is one version whole and
// executable.
TEST(UpdaterKill, InstallKilledAtAnyPointLeavesAWholeProgram) {
  // 30 trials with two installs whose sizes differ by 7 bytes, so a partly written file cannot
  // pass for either whole version.
  constexpr int kTrials = 30;
  const fs::path folder = fs::temp_directory_path() / ("mivora-updater-kill-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path executable = folder / "mivora";
  const std::string first(1 << 20, 'a');
  const std::string second((1 << 20) + 7, 'b');
  std::ofstream(executable) << first;
  fs::permissions(executable, fs::perms(0755));
  TestSigner signer;
  // The manifest URL only has to be a valid setting; this test calls install() alone.
  auto updater = Updater::create(Settings{"https://example.test/updates/latest.json", signer.public_key_setting(), true},
                                 Installation{"0.1.0", executable, {}});
  ASSERT_TRUE(updater);
  // Rounds start at 1, so the child's first install writes `second`, the next `first`, and so on
  // alternately.
  const DownloadedUpdate updates[] = {{Release{"0.2.0", {}, {}}, {first.begin(), first.end()}},
                                      {Release{"0.2.0", {}, {}}, {second.begin(), second.end()}}};
  std::mt19937 random(7);
  for (int trial = 0; trial < kTrials; ++trial) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      for (int round = 1;; ++round) {
        // _exit keeps the child from running the test framework's exit code; a failed install ends
        // its marks, so the parent's read fails.
        if (!updater.value().install(updates[round % 2])) ::_exit(1);
        char mark = 1;
        if (::write(done[1], &mark, 1) != 1) ::_exit(1);
      }
    }
    ::close(done[1]);
    int rounds = static_cast<int>(random() % 3) + 1;
    for (int round = 0; round < rounds; ++round) {
      char mark = 0;
      // Each read waits for one finished install; if the child has exited, the write end is closed
      // and read returns 0, failing the assertion.
      ASSERT_EQ(::read(done[0], &mark, 1), 1) << "the installing child stopped";
    }
    ::usleep(random() % 4000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(done[0]);

    std::ifstream in(executable);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // Whenever the kill landed, within 1 to 3 finished installs plus up to 4 ms, the file must be
    // one version whole and still executable.
    EXPECT_TRUE(content == first || content == second) << "trial " << trial << ": " << content.size() << " bytes";
    struct stat mode {};
    ASSERT_EQ(::stat(executable.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 07777, 0755u);
  }
  fs::remove_all(folder);
}

// Updater::create must refuse an http endpoint and an https endpoint at another path; settings
// read by settings_from from endpoints, pubkey and requireSignedVersion must produce an updater.
TEST(UpdaterSettings, RefusesAnEndpointThatIsNotAnHttpsManifest) {
  TestSigner signer;
  for (const char* endpoint : {"http://example.test/updates/latest.json", "https://example.test/latest.json"}) {
    Settings settings{endpoint, signer.public_key_setting(), true};
    EXPECT_FALSE(Updater::create(settings, Installation{"0.1.0", "/tmp/x", {}})) << endpoint;
  }
  auto read = settings_from(json::Value{{"endpoints", {"https://example.test/updates/latest.json"}},
                                        {"pubkey", signer.public_key_setting()},
                                        {"requireSignedVersion", true}});
  ASSERT_TRUE(read);
  EXPECT_TRUE(Updater::create(read.value(), Installation{"0.1.0", "/tmp/x", {}}));
}

}  // namespace
}  // namespace mivora::updater
