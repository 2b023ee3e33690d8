// The native work of one workspace load and one save, without the bridge:
// the floor the end-to-end bench (bridge_body.bench.mjs) adds to the page's
// own JSON.parse and JSON.stringify. A save is the request body read by the
// strict reader and stored; a load is the stored document read and its
// answer written.
//
//   bridge_body_bench DOCUMENT.json RUNS
// Prints one JSON object: {"save_ms", "save_parse_ms", "save_store_ms",
// "load_ms", "load_read_ms", "load_answer_ms"}, each a list of one figure per
// run; a save is its parse plus its store, a load its read plus its answer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/storage.h"

namespace {

namespace fs = std::filesystem;
using mivora::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRuns = 100;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bridge_body_bench: %s\n", what.c_str());
  std::exit(1);
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) fail(std::string("could not read ") + path);
  return text.str();
}

// One material's title changed, as the page's save after one edit.
void edit_one(Value& document, int run) {
  Value& objects = document["objects"];
  if (!objects.is_object() || objects.empty()) fail("the document holds no materials");
  auto material = objects.begin();
  std::advance(material, run % static_cast<int>(objects.size()));
  (*material)["title"] = "Edited " + std::to_string(run);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc == 3 ? std::atoi(argv[2]) : 0;
  if (runs < 1 || runs > kMaxRuns) {
    std::fprintf(stderr, "usage: bridge_body_bench DOCUMENT.json RUNS (RUNS from 1 to %d)\n", kMaxRuns);
    return 2;
  }
  auto parsed = mivora::json::parse(read_file(argv[1]));
  if (!parsed) fail(parsed.error());
  Value document = std::move(parsed).value();

  fs::path folder = fs::temp_directory_path() / ("mivora-bridge-body-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto opened = mivora::Store::open((folder / "workspace.sqlite3").string());
  if (!opened) fail(opened.error().debug_text());
  mivora::Store& store = *opened.value();
  std::int64_t revision = store.save_document(0, document, mivora::SaveKind::Local).value_or(0);
  if (revision != 1) fail("the first save failed");

  std::vector<double> save_ms;
  std::vector<double> save_parse_ms;
  std::vector<double> save_store_ms;
  std::vector<double> load_ms;
  std::vector<double> load_read_ms;
  std::vector<double> load_answer_ms;
  for (int run = 1; run <= runs; ++run) {
    edit_one(document, run);
    const std::string body = mivora::json::serialize(Value{{"revision", revision}, {"document", document}});
    store.wait_for_checkpoints();
    Clock::time_point save_start = Clock::now();
    auto request = mivora::json::parse(body);
    if (!request) fail(request.error());
    Clock::time_point store_start = Clock::now();
    auto saved = store.save_document(revision, request.value()["document"], mivora::SaveKind::Local);
    save_store_ms.push_back(milliseconds_since(store_start));
    save_ms.push_back(milliseconds_since(save_start));
    save_parse_ms.push_back(save_ms.back() - save_store_ms.back());
    if (!saved) fail(saved.error().debug_text());
    revision = saved.value();

    Clock::time_point load_start = Clock::now();
    auto loaded = store.load();
    if (!loaded || !loaded.value()) fail("the load failed");
    Clock::time_point answer_start = Clock::now();
    const std::string answer = mivora::as_json_text(*loaded.value());
    load_answer_ms.push_back(milliseconds_since(answer_start));
    load_ms.push_back(milliseconds_since(load_start));
    load_read_ms.push_back(load_ms.back() - load_answer_ms.back());
    if (answer.empty()) fail("the load answered nothing");
  }
  opened.value().reset();
  fs::remove_all(folder);
  Value figures{{"save_ms", save_ms},       {"save_parse_ms", save_parse_ms}, {"save_store_ms", save_store_ms},
                {"load_ms", load_ms},       {"load_read_ms", load_read_ms},   {"load_answer_ms", load_answer_ms}};
  std::printf("%s\n", mivora::json::serialize(figures).c_str());
  return 0;
}
