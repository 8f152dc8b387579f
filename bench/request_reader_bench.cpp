// Reading one request line whose object repeats many distinct keys, each
// given twice, and its record field last of all: the reader's notes of the
// repeats and the record's refusal. Target: linear in the number of keys;
// 100,000 keys well under a second.

#include <benchmark/benchmark.h>

#include "agents/agent_manage.hpp"
#include "core/json_nesting.hpp"

namespace {

using namespace studio;

std::string request_line(std::int64_t keys) {
  std::string members;
  for (int round = 0; round < 2; ++round)
    for (std::int64_t i = 0; i < keys; ++i) members += "\"key" + std::to_string(i) + "\":" + std::to_string(round) + ",";
  return R"({"cmd":"delete_tarnwick_agent","args":{"request":{)" + members +
         R"("agentId":"a","agentId":"b"}}})";
}

void BM_RequestWithDistinctRepeatedKeys(benchmark::State& state) {
  const std::string line = request_line(state.range(0));
  for (auto _ : state) {
    auto parsed = parse_json_noting_repeats(line);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      break;
    }
    const RepeatedKeys* repeated = parsed->repeated.member("args")->member("request");
    auto request = decode<DeleteTarnwickAgentRequest>(parsed->value["args"]["request"], repeated);
    if (request || request.error() != "duplicate field `agentId`") {
      state.SkipWithError("the repeated field was not refused");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RequestWithDistinctRepeatedKeys)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
