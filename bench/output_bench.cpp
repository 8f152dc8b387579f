// Reading tool output: cleaning and the JSON scan over 10 MB of the noise a
// tool prints (colours, progress lines, bracketed log lines, banners), with
// the JSON value at the very end. Target: 200 MB/s or more for each.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/text.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"

namespace {

using namespace studio;

// Times the steps between a tool's raw output and the JSON value in it: decoding, cleaning and the
// search for the value. The text is built once, in a function-local static, and shared by the
// benchmarks. The search runs over both the raw and the cleaned text, and each time checks for the
// "gateway" key, so that a bracketed log line taken for the value is reported as an error.
const std::string& noisy_output() {
  static const std::string text = [] {
    std::string out;
    char line[256];
    // The size is tested after each whole line, so the six kinds of line come in equal shares,
    // give or take one.
    for (int i = 0; out.size() < 10 * 1024 * 1024; ++i) {
      switch (i % 6) {
        case 0:
          // Ends in \r with no newline, as a redrawn progress line does, so the log line of case 1
          // follows on the same line.
          std::snprintf(line, sizeof line, "\x1b[2K\r\x1b[36m[plugins]\x1b[0m loading plugin %d of 500 (%d%%)\r",
                        i % 500, i % 100);
          break;
        case 1:
          // The bracket and 2025 read like the start of a JSON array; only the hyphen after them
          // rules it out.
          std::snprintf(line, sizeof line, "[2025-03-20T10:15:%02d.123Z] gateway: heartbeat ok, sessions=%d\n",
                        i % 60, i % 17);
          break;
        case 2:
          std::snprintf(line, sizeof line, "  \x1b[1mTarnwick\x1b[0m 2025.3.14 \xe2\x80\x94 ready  \r\n");
          break;
        case 3:
          std::snprintf(line, sizeof line, "   \n");
          break;
        case 4:
          std::snprintf(line, sizeof line, "\x1b[32m\xe2\x9c\x94\x1b[0m step %d done \xe4\xb8\x96\xe7\x95\x8c\n", i);
          break;
        default:
          std::snprintf(line, sizeof line, "warning: config key agents.list[main] is deprecated {see docs} (%d)\n", i % 9);
      }
      out += line;
    }
    out += R"({"gateway":{"reachable":true,"port":18789,"pid":4242},"sessions":[)";
    // Each of these 20 objects ends in a comma, so the "last" object must follow to close the
    // array.
    for (int i = 0; i < 20; ++i) out += R"({"id":"s)" + std::to_string(i) + R"(","tokens":12345,"model":"m"},)";
    out += R"({"id":"last","tokens":1}]})";
    // Text after the value means the search has to accept a value that does not reach the end of
    // the output.
    out += "\nDone in 1.2s\n";
    return out;
  }();
  return text;
}

void BM_CleanTarnwickOutputText(benchmark::State& state) {
  const std::string& text = noisy_output();
  for (auto _ : state) {
    std::string cleaned = clean_tarnwick_output_text(text);
    benchmark::DoNotOptimize(cleaned);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CleanTarnwickOutputText)->Unit(benchmark::kMillisecond);

void BM_ParseJsonPrefixFromRawOutput(benchmark::State& state) {
  const std::string& text = noisy_output();
  for (auto _ : state) {
    auto value = parse_json_prefix_from_output(text);
    if (!value || !value->contains("gateway")) state.SkipWithError("the value was not found");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonPrefixFromRawOutput)->Unit(benchmark::kMillisecond);

void BM_ParseJsonPrefixFromCleanedOutput(benchmark::State& state) {
  // Cleaned before the loop, so only the search is timed; the rate below counts the cleaned text's
  // bytes, not the raw ones.
  const std::string text = clean_tarnwick_output_text(noisy_output());
  for (auto _ : state) {
    auto value = parse_json_prefix_from_output(text);
    if (!value || !value->contains("gateway")) state.SkipWithError("the value was not found");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonPrefixFromCleanedOutput)->Unit(benchmark::kMillisecond);

// Every run's output is decoded before it is cleaned.
void BM_DecodeUtf8Lossy(benchmark::State& state) {
  // The multi-byte characters in this text are well formed, so this times valid input, with
  // nothing to replace.
  const std::string& text = noisy_output();
  for (auto _ : state) {
    std::string decoded = decode_utf8_lossy(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeUtf8Lossy)->Unit(benchmark::kMillisecond);

}  // namespace
