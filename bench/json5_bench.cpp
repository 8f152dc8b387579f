// The JSON5 reader against the JSON reader on the same 5 MB strict-JSON
// document. Target: the JSON5 reader takes at most twice as long.

#include <benchmark/benchmark.h>

#include <random>

#include "core/json5.hpp"

namespace {

using namespace studio;

// Builds one large JSON text and times two parsers over it. The text is made on the first call and
// kept in a function-local static, so both benchmarks read the same bytes. Each fetches it before
// its loop, which keeps the building out of the timing, then parses the whole text once per
// iteration.
const std::string& document() {
  static const std::string text = [] {
    // The fixed seed gives the same numbers, and so the same document, on each run.
    std::mt19937_64 random(5);
    json sessions = json::array();
    std::string dumped;
    for (int i = 0; dumped.size() < 5 * 1024 * 1024; ++i) {
      json session = {
          {"id", "session-" + std::to_string(i)},
          {"agent", i % 3 == 0 ? "main" : "support"},
          {"updatedAt", 1742465700000ull + random() % 1000000},
          {"usage", {{"input", random() % 100000}, {"output", random() % 20000}, {"cost", (random() % 10000) / 7.0}}},
          {"title", "R\u00e9sum\u00e9 of \"chat\" #" + std::to_string(i) + " \u4e16\u754c"},
          {"tags", {"alpha", "beta", i % 2 == 0}},
          {"ratio", -static_cast<double>(random() % 1000) / 1000.0},
          {"parent", nullptr},
      };
      sessions.push_back(std::move(session));
      // Dumping the growing array for each session would make the building quadratic, so its size
      // is measured only at i = 0, 256, 512 and so on; the loop can end only just after such a
      // dump.
      if (i % 256 == 0) dumped = json{{"sessions", sessions}}.dump(2);
    }
    return json{{"sessions", sessions}}.dump(2);
  }();
  return text;
}

void BM_Json5Reader(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = parse_json5(text);
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Json5Reader)->Unit(benchmark::kMillisecond);

void BM_JsonReader(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    json value = json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReader)->Unit(benchmark::kMillisecond);

}  // namespace
