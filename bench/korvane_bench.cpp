// Times the library against a tuned scalar loop, the plain strtok+atoi version and the least an
// in-place scan can do, on the same texts, side by side in one run, and prints nanoseconds per
// byte of text and the ratios.
//
// Natively this runs under Google Benchmark (its flags apply); elsewhere, under Wine say, a
// small loop of its own does the timing.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "workloads.h"

#if KORVANE_BENCH_GOOGLE
#include <benchmark/benchmark.h>
#endif

namespace {

using korvane_bench::Batch;
using korvane_bench::Candidate;
using korvane_bench::Workload;

struct Entry {
  const char* name;
  Candidate function;
};

const Entry kCandidates[] = {
    {"ours", GetImdbAtlag},
    {"tuned", korvane_bench::tuned_scalar_loop},
    {"reference", korvane_bench::reference_strtok_atoi},
    {"floor", korvane_bench::floor_commas_to_nul},
};
constexpr int kCandidateCount = 4;

// Mean seconds per batch, by workload and candidate: the best of the repetitions, so that a
// burst of load on a shared machine does not decide a ratio.
std::map<std::string, double> g_seconds[kCandidateCount];

void record(int candidate, const std::string& workload, double seconds) {
  auto found = g_seconds[candidate].find(workload);
  if (found == g_seconds[candidate].end() || seconds < found->second)
    g_seconds[candidate][workload] = seconds;
}

void print_table(const std::vector<Workload>& workloads) {
  std::printf("\n%-22s %9s %9s %9s %9s %11s %14s %11s\n", "workload", "ours ns/B", "tuned ns/B",
              "ref ns/B", "floor ns/B", "tuned/ours", "reference/ours", "ours/floor");
  for (const Workload& w : workloads) {
    if (g_seconds[0].count(w.name) == 0)
      continue;  // not run
    const double bytes = static_cast<double>(w.batch_bytes());
    double ns_per_byte[kCandidateCount];
    for (int c = 0; c < kCandidateCount; ++c)
      ns_per_byte[c] = g_seconds[c][w.name] / bytes * 1e9;
    std::printf("%-22s %9.3f %9.3f %9.3f %9.3f %11.2f %14.2f %11.2f\n", w.name.c_str(),
                ns_per_byte[0], ns_per_byte[1], ns_per_byte[2], ns_per_byte[3],
                ns_per_byte[1] / ns_per_byte[0], ns_per_byte[2] / ns_per_byte[0],
                ns_per_byte[0] / ns_per_byte[3]);
  }
}

// Every contender but the floor must agree with the library, on every text a batch holds,
// before their times mean anything.
bool results_agree(const std::vector<Workload>& workloads) {
  bool agree = true;
  for (const Workload& w : workloads) {
    for (std::size_t call = 0; call < (w.variants.empty() ? 1 : w.variants.size()); ++call) {
      for (int c = 1; c < kCandidateCount - 1; ++c) {
        std::int32_t ours = 0;
        std::int32_t theirs = 0;
        if (!korvane_bench::agrees_with_library(kCandidates[c].function, w.text_of_call(call),
                                                w.count, ours, theirs)) {
          std::printf("MISMATCH on %s: ours %d, %s %d\n", w.name.c_str(), ours, kCandidates[c].name,
                      theirs);
          agree = false;
        }
      }
    }
  }
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Workload> workloads = korvane_bench::workloads();
  if (!results_agree(workloads))
    return 1;
  std::uint32_t sink = 0;

#if KORVANE_BENCH_GOOGLE
  benchmark::Initialize(&argc, argv);
  for (const Workload& w : workloads) {
    for (int c = 0; c < kCandidateCount; ++c) {
      const std::string name = w.name + "/" + kCandidates[c].name;
      benchmark::RegisterBenchmark(
          name.c_str(),
          [&w, c, &sink](benchmark::State& state) {
            Batch batch(w);
            double total = 0;
            for (auto _ : state) {
              batch.refill();  // untimed: manual time covers the calls alone
              const double seconds = batch.time(kCandidates[c].function, sink);
              state.SetIterationTime(seconds);
              total += seconds;
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                    static_cast<std::int64_t>(w.batch_bytes()));
            record(c, w.name, total / static_cast<double>(state.iterations()));
          })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.1);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#else
  // Three rounds over every workload and candidate, so that each ratio compares times taken
  // close together; the best of the rounds counts. An argument runs only the workloads whose
  // names contain it.
  const std::string only = argc > 1 ? argv[1] : "";
  for (int round = 0; round < 3; ++round) {
    for (const Workload& w : workloads) {
      if (w.name.find(only) == std::string::npos)
        continue;
      for (int c = 0; c < kCandidateCount; ++c) {
        Batch batch(w);
        batch.refill();
        batch.time(kCandidates[c].function, sink);  // warm-up
        double total = 0;
        int runs = 0;
        while (runs < 3 || total < 0.1) {
          batch.refill();
          total += batch.time(kCandidates[c].function, sink);
          ++runs;
        }
        record(c, w.name, total / runs);
        std::printf("%-32s %10.1f us per batch of %zu, %d runs\n",
                    (w.name + "/" + kCandidates[c].name).c_str(), total / runs * 1e6, w.batch,
                    runs);
      }
    }
  }
#endif
  print_table(workloads);
  return sink == 0x7fffffff ? 1 : 0;  // keeps the results alive
}
