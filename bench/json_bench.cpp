// Parses and serialises a 15 MB workspace document with the strict JSON
// reader and the deterministic writer, against the project's Node.js doing
// JSON.parse and JSON.stringify of the same text, and prints both and their
// ratios. Each side's figure is the median of its runs, timed inside its own
// process around the call alone.
//
//   json_bench [--runs N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::median;
using mivora::bench::milliseconds_since;

// The generation loop stops at the first material that lifts its running estimate to this size or
// above, so the real text comes out near this figure rather than exactly on it.
constexpr std::size_t kTargetBytes = 15'000'000;
constexpr int kDefaultRuns = 9;
// main refuses any run count outside 1 to this value with the usage message and exit status 2.
constexpr int kMaxRuns = 200;
// print compares ours divided by Node against this. For example, 120 ms against 100 ms gives 1.20,
// so the goal is reported as not met.
constexpr double kGoalRatio = 1.0;

// Exits with status 1, apart from main's status 2 for bad usage.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "json_bench: %s\n", what.c_str());
  std::exit(1);
}

// Materials of several kinds with rich text, numbers and non-ASCII text, and
// their cards, until the text reaches the target size.
std::string generated_text() {
  Value objects = Value::object();
  Value placements = Value::array();
  std::size_t estimate = 0;
  // The estimate starts at zero, so at least one material is always generated. It is checked
  // before each material is built.
  for (int index = 0; estimate < kTargetBytes; ++index) {
    const std::string number = std::to_string(index);
    const std::string id = "mat-" + number;
    // The kind cycles with index mod 3: note, bookmark, document. The weight steps by 0.125 from 0
    // up to 12.0, because index mod 97 reaches at most 96.
    Value material = {
        {"kind", index % 3 == 0 ? "note" : (index % 3 == 1 ? "bookmark" : "document")},
        {"title", "Field note " + number + " \xe2\x80\x94 caf\xc3\xa9 \"quoted\""},
        {"body", "Observations gathered at site " + number +
                     ":\nwater level 3.25 m, soil samples, the bridge footings and two interviews."},
        {"createdAt", "2025-03-01T09:00:00.000Z"},
        {"tags", {"survey", "river", "site-" + std::to_string(index % 40)}},
        {"weight", 0.125 * (index % 97)},
        {"richText",
         {{"type", "doc"},
          {"content",
           {{{"type", "paragraph"},
             {"content", {{{"type", "text"}, {"text", "Paragraph of note " + number}}}}}}}}},
    };
    // The estimate adds each material's own serialised length plus a fixed 110 bytes. This costs
    // only set-up time, outside every timed span.
    estimate += mivora::json::serialize(material).size() + 110;
    objects[id] = std::move(material);
    placements.push_back({{"id", "card-" + number},
                          {"objectId", id},
                          {"x", (index % 50) * 240},
                          {"y", (index / 50) * 160},
                          {"w", 240},
                          {"h", 160}});
  }
  Value document = {{"version", 2},
                    {"boardTitle", "Generated"},
                    {"objects", std::move(objects)},
                    {"placements", std::move(placements)},
                    {"edges", Value::array()}};
  // The text is the writer's own output, which lets ours demand a byte-identical round trip.
  return mivora::json::serialize(document);
}

struct Figures {
  double parse_ms = 0;
  double serialize_ms = 0;
};

// Makes runs + 1 passes and drops pass 0, so each median is taken over exactly `runs` timings.
Figures ours(const std::string& text, int runs) {
  std::vector<double> parse_ms;
  std::vector<double> serialize_ms;
  for (int run = 0; run <= runs; ++run) {
    Clock::time_point start = Clock::now();
    auto parsed = mivora::json::parse(text);
    const double parsed_in = milliseconds_since(start);
    // The reader's failure is checked only after the clock has stopped, so the check never counts
    // toward the parse time.
    if (!parsed) fail("our reader refused the text: " + parsed.error());
    start = Clock::now();
    std::string written = mivora::json::serialize(parsed.value());
    const double written_in = milliseconds_since(start);
    // The round trip is checked on every pass, the warm-up included, but outside both timed spans.
    if (written != text) fail("our writer did not give the same text back");
    if (run == 0) continue;  // warm-up
    parse_ms.push_back(parsed_in);
    serialize_ms.push_back(written_in);
  }
  return Figures{median(parse_ms), median(serialize_ms)};
}

// Node's figures, printed by the script as "parse_ms serialize_ms".
Figures node(const fs::path& text_file, int runs) {
  // The script is written into the bench's temporary folder, so main's remove_all deletes it along
  // with the text.
  const fs::path script = text_file.parent_path() / "json_bench.js";
  {
    std::ofstream out(script);
    // The script repeats ours: one warm-up pass dropped, then `runs` timed passes. It only checks
    // that the output is not empty; it does not compare it with the input.
    out << "const fs = require('fs');\n"
           "const text = fs.readFileSync(process.argv[2], 'utf8');\n"
           "const runs = Number(process.argv[3]);\n"
           "const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];\n"
           "const parsed = [], written = [];\n"
           "for (let run = 0; run <= runs; run++) {\n"
           "  let start = process.hrtime.bigint();\n"
           "  const value = JSON.parse(text);\n"
           "  const parsedIn = Number(process.hrtime.bigint() - start) / 1e6;\n"
           "  start = process.hrtime.bigint();\n"
           "  const again = JSON.stringify(value);\n"
           "  const writtenIn = Number(process.hrtime.bigint() - start) / 1e6;\n"
           "  if (again.length === 0) process.exit(1);\n"
           "  if (run === 0) continue;\n"
           "  parsed.push(parsedIn); written.push(writtenIn);\n"
           "}\n"
           "console.log(median(parsed), median(written));\n";
  }
  // Each path is wrapped in single quotes because popen hands the command to the shell.
  const std::string command = std::string("'") + MIVORA_NODE_EXECUTABLE + "' '" + script.string() +
                              "' '" + text_file.string() + "' " + std::to_string(runs);
  std::FILE* output = ::popen(command.c_str(), "r");
  if (!output) fail("node could not be started");
  Figures figures;
  // `read` counts the numbers parsed. A nonzero pclose status or fewer than two numbers ends the
  // bench through fail.
  const int read = std::fscanf(output, "%lf %lf", &figures.parse_ms, &figures.serialize_ms);
  if (::pclose(output) != 0 || read != 2) fail("node failed");
  return figures;
}

void print(const char* what, double ours_ms, double node_ms) {
  // Below 1 means our side was faster.
  const double ratio = ours_ms / node_ms;
  std::printf("  %-10s ours %8.2f ms, Node %8.2f ms, ratio %.2fx (goal at most %.1fx: %s)\n", what,
              ours_ms, node_ms, ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  // atoi turns a non-numeric argument into 0, which the range check below then refuses.
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::atoi(argv[2]);
  if (runs < 1 || runs > kMaxRuns || (argc != 1 && argc != 3)) {
    std::fprintf(stderr, "usage: json_bench [--runs N] (N from 1 to %d)\n", kMaxRuns);
    return 2;
  }
  const std::string text = generated_text();
  // The process id in the folder name keeps separate runs apart.
  const fs::path folder = fs::temp_directory_path() / ("mivora-json-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path text_file = folder / "document.json";
  {
    // Binary mode writes the bytes unchanged, so Node reads the very text ours timed.
    std::ofstream out(text_file, std::ios::binary);
    out << text;
  }
  mivora::bench::print_machine_load();
  std::printf("document: %.2f MB, median of %d runs each\n", static_cast<double>(text.size()) / 1e6, runs);
  const Figures mine = ours(text, runs);
  const Figures floor = node(text_file, runs);
  // The folder is removed only after node has read the text file.
  fs::remove_all(folder);
  print("parse", mine.parse_ms, floor.parse_ms);
  print("serialise", mine.serialize_ms, floor.serialize_ms);
  return 0;
}
