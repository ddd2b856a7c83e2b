// What the benchmark runs: the workloads, the three candidates, and the timing of one batch.
#ifndef KORVANE_BENCH_WORKLOADS_H
#define KORVANE_BENCH_WORKLOADS_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Korvane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane_bench {

struct Workload {
  std::string name;
  std::string text;  // with its NUL
  std::int32_t count;
  // Copies of the text a timed batch calls on, so that small texts are timed over many calls.
  std::size_t batch;
};

inline Workload random_list(const std::string& name, std::int32_t count, std::int32_t low,
                            std::int32_t high) {
  std::mt19937 random(static_cast<unsigned>(count) ^ static_cast<unsigned>(high));
  std::uniform_int_distribution<std::int32_t> value(low, high);
  Workload workload{name, std::string(), count, 1};
  workload.text.reserve(static_cast<std::size_t>(count) * 9);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i != 0)
      workload.text += ',';
    workload.text += std::to_string(value(random));
  }
  workload.text += '\0';
  constexpr std::size_t kBatchBytes = 64 * 1024;
  workload.batch = workload.text.size() >= kBatchBytes ? 1 : kBatchBytes / workload.text.size();
  return workload;
}

inline std::vector<Workload> workloads() {
  return {
      random_list("3 values", 3, -1000000, 1000000),
      random_list("1k values -1e6..1e6", 1000, -1000000, 1000000),
      random_list("1M values -1e6..1e6", 1000000, -1000000, 1000000),
      random_list("1M values 0..99", 1000000, 0, 99),
      random_list("16M values -1e6..1e6", 16000000, -1000000, 1000000),
  };
}

using Candidate = std::int32_t (*)(char* text, std::int32_t count);

// Reference: the plain version a user would write with the C library.
inline std::int32_t reference_strtok_atoi(char* text, std::int32_t count) {
  if (count == 0)
    return 0;
  auto* values = static_cast<std::int32_t*>(std::malloc(static_cast<std::size_t>(count) * 4));
  if (values == nullptr)
    return 0;
  std::int32_t stored = 0;
  for (char* token = std::strtok(text, ","); token != nullptr; token = std::strtok(nullptr, ",")) {
    if (stored < count)
      values[stored++] = std::atoi(token);
  }
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < stored; ++i)
    sum += static_cast<std::uint32_t>(values[i]);
  std::free(values);
  return static_cast<std::int32_t>(sum) / count;
}

// Floor: only turns every comma into a NUL, 16 bytes at a time, writing nothing but the commas
// (the same write discipline as the library). No in-place scan can do less.
inline std::int32_t floor_commas_to_nul(char* text, std::int32_t) {
#if defined(__SSE2__)
  const std::uintptr_t misalignment = reinterpret_cast<std::uintptr_t>(text) & 15;
  char* block = text - misalignment;
  std::uint32_t in_text = 0xFFFFu << misalignment;
  const __m128i commas = _mm_set1_epi8(',');
  for (;;) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    std::uint32_t comma_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas))) & in_text;
    const std::uint32_t nul_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) &
        in_text;
    if (nul_bits != 0)
      comma_bits &= (nul_bits & (0u - nul_bits)) - 1;
    for (; comma_bits != 0; comma_bits &= comma_bits - 1)
      block[__builtin_ctz(comma_bits)] = '\0';
    if (nul_bits != 0)
      return 0;
    block += 16;
    in_text = 0xFFFFu;
  }
#else
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == ',')
      *p = '\0';
  }
  return 0;
#endif
}

// A batch of fresh copies of one workload's text, refilled before every timed run.
class Batch {
 public:
  explicit Batch(const Workload& workload)
      : workload_(workload), arena_(workload.text.size() * workload.batch) {}

  void refill() {
    for (std::size_t i = 0; i < workload_.batch; ++i) {
      std::memcpy(&arena_[i * workload_.text.size()], workload_.text.data(), workload_.text.size());
    }
  }

  // Calls the candidate once on each copy; returns the seconds that took.
  double time(Candidate candidate, std::uint32_t& sink) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < workload_.batch; ++i) {
      sink += static_cast<std::uint32_t>(
          candidate(&arena_[i * workload_.text.size()], workload_.count));
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
  }

  std::size_t bytes_per_run() const { return arena_.size(); }

 private:
  const Workload& workload_;
  std::vector<char> arena_;
};

}  // namespace korvane_bench

#endif  // KORVANE_BENCH_WORKLOADS_H
