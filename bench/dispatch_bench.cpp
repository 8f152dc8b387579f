// What the dispatcher costs for one call: name lookup, argument reading and
// decoding, the answer's encoding, for a command that does nothing else.

#include <benchmark/benchmark.h>

#include <future>

#include "shell/dispatcher.hpp"

namespace {

using namespace studio;

// In the call: the whole cost is the dispatcher's.
void BM_DispatchGreetInCall(benchmark::State& state) {
  const auto& dispatcher = application_dispatcher();
  for (auto _ : state) {
    CommandArgs args{.object = json{{"name", "Ada"}}};
    CommandAnswer answer;
    dispatcher.invoke(nullptr, "greet", std::move(args), [&](CommandAnswer a) { answer = std::move(a); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchGreetInCall);

// The name lookup alone, for a name that is not there.
void BM_DispatchUnknownName(benchmark::State& state) {
  const auto& dispatcher = application_dispatcher();
  for (auto _ : state) {
    bool handled = dispatcher.dispatch(nullptr, "load_tarnwick_remote_dashboard_overviewX", {}, [](CommandAnswer) {});
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_DispatchUnknownName);

// The hand-over of one job to a warm worker of the blocking pool and back,
// which every pool command adds to its own work.
void BM_BlockingPoolRoundTrip(benchmark::State& state) {
  auto& pool = BlockingPool::shared();
  for (auto _ : state) {
    std::promise<void> done;
    auto future = done.get_future();
    pool.submit([&] { done.set_value(); });
    future.wait();
  }
}
BENCHMARK(BM_BlockingPoolRoundTrip);

}  // namespace
