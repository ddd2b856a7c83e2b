// Times the library against a tuned scalar loop, the plain strtok+atoi version, the least an
// in-place scan can do and the heap buffer alone, on the same texts, side by side in one run,
// and prints the CPU it ran on, nanoseconds per byte of text and the ratios. Workloads whose texts
// are written right before each call are timed with the writing, whose own time is measured alone
// and taken off.
//
// Natively this runs under Google Benchmark (its flags apply); elsewhere, under Wine say, a
// small loop of its own does the timing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "workloads.h"

#if KORVANE_BENCH_GOOGLE
#include <benchmark/benchmark.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#if KORVANE_BENCH_TIERS
#include <cstdlib>

#include "scan_entry_points.h"
#endif

namespace {

using korvane_bench::Batch;
using korvane_bench::Candidate;
using korvane_bench::Workload;

struct Entry {
  const char* name;
  Candidate function;
  bool gives_the_mean;  // else it only times a part of the work, and agrees with nothing
};

#if KORVANE_BENCH_TIERS
// The library's call with its vector tier forced: the SSE2 scanner (with its AVX-512 stores in
// long calls where the CPU has them, as the x86 export may take them, or without, as on CPUs
// with AVX2 at most; on x86-64 its runs have plain stores alone, and the two are one), a tier
// as the library takes it, or a tier's place-value kernel alone, with the same one heap buffer
// and the same division as the export.
template <korvane::Tier kTier, bool kKernelAlone,
          korvane::MaskedStores kStores = korvane::MaskedStores::kForLongCalls>
std::int32_t ours_in_tier(char* text, std::int32_t count) {
  if (count <= 0)
    return GetImdbAtlag(text, count);
  const auto capacity = static_cast<std::uint32_t>(count);
  void* slots = std::malloc(capacity * sizeof(std::int32_t));
  if (slots == nullptr)
    return 0;
  const korvane::SumWay way = {kTier, kStores, kKernelAlone};
  const std::uint32_t sum = korvane::sum_by(way, text, capacity);
  std::free(slots);
  return static_cast<std::int32_t>(sum) / count;
}
#endif

const Entry kCandidates[] = {
    {"ours", GetImdbAtlag, true},
    {"tuned", korvane_bench::tuned_scalar_loop, true},
    {"reference", korvane_bench::reference_strtok_atoi, true},
    {"floor", korvane_bench::floor_commas_to_nul, false},
    {"heap", korvane_bench::heap_buffer_alone, false},
#if KORVANE_BENCH_TIERS
    {"SSE2", ours_in_tier<korvane::Tier::kSse2, false>, true},
    {"SSE2, no AVX-512", ours_in_tier<korvane::Tier::kSse2, false, korvane::MaskedStores::kNever>,
     true},
    {"SSE2 kernel", ours_in_tier<korvane::Tier::kSse2, true>, true},
    {"AVX2", ours_in_tier<korvane::Tier::kAvx2, false>, true},
    {"AVX2 kernel", ours_in_tier<korvane::Tier::kAvx2, true>, true},
#endif
};
constexpr int kCandidateCount = sizeof kCandidates / sizeof kCandidates[0];
constexpr int kHeap = 4;       // the heap alone's place in kCandidates
constexpr int kFirstTier = 5;  // the forced tiers' first place, where the build has them
constexpr int kWritingAlone = kCandidateCount;  // the slot of a batch's writing timed alone

// Mean seconds per batch, by workload and candidate (and the writing alone): the best of the
// repetitions, so that a burst of load on a shared machine does not decide a ratio.
std::map<std::string, double> g_seconds[kCandidateCount + 1];

void record(int candidate, const std::string& workload, double seconds) {
  auto found = g_seconds[candidate].find(workload);
  if (found == g_seconds[candidate].end() || seconds < found->second)
    g_seconds[candidate][workload] = seconds;
}

Candidate candidate_function(int candidate) {
  return candidate == kWritingAlone ? nullptr : kCandidates[candidate].function;
}

const char* candidate_name(int candidate) {
  return candidate == kWritingAlone ? "writing alone" : kCandidates[candidate].name;
}

// How many contenders a workload times: the writing alone too where its texts are written.
int timed_candidates(const Workload& w) {
  return w.writing == korvane_bench::Writing::kLaidOut ? kCandidateCount : kCandidateCount + 1;
}

// Whether a workload times `candidate`: the heap alone only in batches of calls of few values.
// For one long list it is a small part of the call, and so quick that the untimed refilling of
// the text between its timed runs would take most of the benchmark's time.
// The forced tiers only time the lists laid out, and only the tiers this CPU has.
bool times(const Workload& w, int candidate) {
#if KORVANE_BENCH_TIERS
  if (candidate >= kFirstTier && candidate < kCandidateCount) {
    return w.writing == korvane_bench::Writing::kLaidOut &&
           (candidate <= kFirstTier + 2 || korvane::cpu_runs(korvane::Tier::kAvx2));
  }
#endif
  return candidate != kHeap || w.batch > 1;
}

// The clock of the core that runs the benchmark, in GHz, from a chain of dependent additions,
// one a cycle on every x86 core, timed for about 0.1 s.
double measure_clock_ghz() {
  constexpr long kAdditions = 400000000;
  const auto start = std::chrono::steady_clock::now();
  unsigned long chain = 0;
  for (long i = 0; i < kAdditions; ++i)
    __asm__ volatile("add $1, %0" : "+r"(chain));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(kAdditions) / took.count() / 1e9;
}

// The CPU's brand string and its family and model, as cpuid gives them, so that every table
// says where it was measured (a virtual machine's brand string may name only the maker).
std::string cpu_model() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned words[12] = {};
  std::string model = "unknown CPU";
  // Some compilers' cpuid.h give the highest leaf as int, others as unsigned.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002u + leaf, &words[4 * leaf], &words[4 * leaf + 1], &words[4 * leaf + 2],
                  &words[4 * leaf + 3]);
    char brand[sizeof words + 1] = {};
    std::memcpy(brand, words, sizeof words);
    model = brand;
    model.erase(0, model.find_first_not_of(' '));
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const unsigned base_family = eax >> 8 & 0xF;
  const unsigned family = base_family == 0xF ? base_family + (eax >> 20 & 0xFF) : base_family;
  const unsigned model_number =
      base_family >= 6 ? (eax >> 4 & 0xF) | (eax >> 12 & 0xF0) : (eax >> 4 & 0xF);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, ", family 0x%X model 0x%X", family, model_number);
  return model + numbers;
#else
  return "unknown CPU";
#endif
}

void print_table(const std::vector<Workload>& workloads, double ghz) {
  std::printf("\nCPU: %s (%u-bit build), clock %.2f GHz as measured in this run\n",
              cpu_model().c_str(), static_cast<unsigned>(sizeof(void*) * 8), ghz);
  std::printf("\n%-30s %9s %9s %9s %9s %9s %9s %11s %14s %11s\n", "workload", "ours c/B",
              "ours ns/B", "tuned ns/B", "ref ns/B", "floor ns/B", "heap ns/B", "tuned/ours",
              "reference/ours", "ours/floor");
  for (const Workload& w : workloads) {
    if (g_seconds[0].count(w.name) == 0)
      continue;  // not run
    const double bytes = static_cast<double>(w.batch_bytes());
    const double writing =
        timed_candidates(w) > kCandidateCount ? g_seconds[kWritingAlone][w.name] : 0;
    double ns_per_byte[kFirstTier];
    for (int c = 0; c < kFirstTier; ++c)
      ns_per_byte[c] = (g_seconds[c][w.name] - writing) / bytes * 1e9;
    char heap[16] = "-";
    if (times(w, kHeap))
      std::snprintf(heap, sizeof heap, "%.3f", ns_per_byte[kHeap]);
    std::printf("%-30s %9.3f %9.3f %9.3f %9.3f %9.3f %9s %11.2f %14.2f %11.2f\n", w.name.c_str(),
                ns_per_byte[0] * ghz, ns_per_byte[0], ns_per_byte[1], ns_per_byte[2],
                ns_per_byte[3], heap, ns_per_byte[1] / ns_per_byte[0],
                ns_per_byte[2] / ns_per_byte[0], ns_per_byte[0] / ns_per_byte[3]);
  }
  if (kCandidateCount <= kFirstTier)
    return;
  // The tiers side by side, in cycles per byte: ours as the export runs it (on this CPU), and
  // each forced tier.
  std::printf("\n%-30s %14s", "workload (c/B)", "ours");
  for (int c = kFirstTier; c < kCandidateCount; ++c)
    std::printf(" %14s", kCandidates[c].name);
  std::printf("\n");
  for (const Workload& w : workloads) {
    if (w.writing != korvane_bench::Writing::kLaidOut || g_seconds[0].count(w.name) == 0)
      continue;
    const double bytes = static_cast<double>(w.batch_bytes());
    std::printf("%-30s %14.3f", w.name.c_str(), g_seconds[0][w.name] / bytes * 1e9 * ghz);
    for (int c = kFirstTier; c < kCandidateCount; ++c) {
      if (g_seconds[c].count(w.name) == 0)
        std::printf(" %14s", "not run");
      else
        std::printf(" %14.3f", g_seconds[c][w.name] / bytes * 1e9 * ghz);
    }
    std::printf("\n");
  }
}

// Every contender that gives the mean must agree with the library, on every text a batch
// holds, before their times mean anything.
bool results_agree(const std::vector<Workload>& workloads) {
  bool agree = true;
  for (const Workload& w : workloads) {
    for (std::size_t call = 0; call < (w.variants.empty() ? 1 : w.variants.size()); ++call) {
      for (int c = 1; c < kCandidateCount; ++c) {
        if (!kCandidates[c].gives_the_mean || !times(w, c))
          continue;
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
  const double clock_before = measure_clock_ghz();
  const std::vector<Workload> workloads = korvane_bench::workloads();
  if (!results_agree(workloads))
    return 1;
  std::uint32_t sink = 0;

#if KORVANE_BENCH_GOOGLE
  benchmark::Initialize(&argc, argv);
  for (const Workload& w : workloads) {
    for (int c = 0; c < timed_candidates(w); ++c) {
      if (!times(w, c))
        continue;
      const std::string name = w.name + "/" + candidate_name(c);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [&w, c, &sink](benchmark::State& state) {
            Batch batch(w);
            double total = 0;
            for (auto _ : state) {
              batch.refill();  // untimed: manual time covers the calls alone
              const double seconds = batch.time(candidate_function(c), sink);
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
      for (int c = 0; c < timed_candidates(w); ++c) {
        if (!times(w, c))
          continue;
        Batch batch(w);
        batch.refill();
        batch.time(candidate_function(c), sink);  // warm-up
        double total = 0;
        int runs = 0;
        while (runs < 3 || total < 0.1) {
          batch.refill();
          total += batch.time(candidate_function(c), sink);
          ++runs;
        }
        record(c, w.name, total / runs);
        std::printf("%-32s %10.1f us per batch of %zu, %d runs\n",
                    (w.name + "/" + candidate_name(c)).c_str(), total / runs * 1e6, w.batch, runs);
      }
    }
  }
#endif
  // The clock before and after, so that a change of clock during the run shows.
  const double clock_after = measure_clock_ghz();
  if (clock_after / clock_before > 1.05 || clock_before / clock_after > 1.05)
    std::printf("\nThe clock moved during the run: %.2f GHz before, %.2f after.\n", clock_before,
                clock_after);
  print_table(workloads, (clock_before + clock_after) / 2);
  return sink == 0x7fffffff ? 1 : 0;  // keeps the results alive
}
