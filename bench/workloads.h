// What the benchmark runs: the workloads, the contenders, and the timing of one batch.
#ifndef KORVANE_BENCH_WORKLOADS_H
#define KORVANE_BENCH_WORKLOADS_H

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Korvane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane_bench {

// How a call's text gets into its buffer: copied there before the timed batch (laid out), or
// written right before the call, inside the timed batch, by memcpy or byte by byte as a host
// that formats its numbers writes it. A freshly written text is read while its stores may still
// be in flight, which costs loads that span them; the time the writing itself takes is
// measured alone and taken off.
enum class Writing { kLaidOut, kMemcpy, kBytes };

struct Workload {
  std::string name;
  std::string text;  // with its NUL
  std::int32_t count;
  // Copies of the text a timed batch calls on, so that small texts are timed over many calls.
  std::size_t batch;
  // Where not empty, the batch calls on these texts instead, one each: texts of the same shape
  // with other values, as a host that reads many records passes them. With copies of one text,
  // a CPU may learn a scalar loop's branches for the whole text over the batch.
  std::vector<std::string> variants;
  Writing writing = Writing::kLaidOut;

  const std::string& text_of_call(std::size_t call) const {
    return variants.empty() ? text : variants[call];
  }
  std::size_t batch_bytes() const {
    std::size_t bytes = 0;
    for (std::size_t call = 0; call < batch; ++call)
      bytes += text_of_call(call).size();
    return bytes;
  }
};

constexpr std::size_t kBatchBytes = 64 * 1024;

// A list of `count` values from `value`, written by `write` with `separator` between them.
// Short texts are timed in batches of about kBatchBytes: copies of the one text, or with
// `varied` a text of its own for each call.
template <typename Value, typename Write>
Workload make_list(const std::string& name, std::int32_t count, const char* separator, Value value,
                   Write write, bool varied = false) {
  std::mt19937 random(static_cast<unsigned>(count) * 2654435761u ^
                      static_cast<unsigned>(std::hash<std::string>()(name)));
  const auto list = [&]() {
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 10);
    for (std::int32_t i = 0; i < count; ++i) {
      if (i != 0)
        text += separator;
      write(text, value(random));
    }
    text += '\0';
    return text;
  };
  Workload workload{name, list(), count, 1, {}};
  workload.batch = workload.text.size() >= kBatchBytes ? 1 : kBatchBytes / workload.text.size();
  if (varied) {
    workload.variants.push_back(workload.text);
    while (workload.variants.size() < workload.batch)
      workload.variants.push_back(list());
  }
  return workload;
}

inline void write_decimal(std::string& text, std::int64_t value) {
  text += std::to_string(value);
}

inline Workload random_list(const std::string& name, std::int32_t count, std::int32_t low,
                            std::int32_t high, const char* separator = ",", bool varied = false) {
  return make_list(
      name, count, separator,
      [low, high](std::mt19937& random) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
      },
      write_decimal, varied);
}

// Calls of `count` values to a million, each on a text of its own.
inline Workload varied_calls(const std::string& name, std::int32_t count) {
  return random_list(name, count, -1000000, 1000000, ",", true);
}

// Signed numbers of 1 to 10 digits, each length as likely as the others, all within int32_t.
inline Workload mixed_lengths(const std::string& name, std::int32_t count) {
  return make_list(
      name, count, ",",
      [](std::mt19937& random) {
        const int digits = std::uniform_int_distribution<int>(1, 10)(random);
        std::int64_t low = 1;
        for (int i = 1; i < digits; ++i)
          low *= 10;
        const std::int64_t high = digits == 10 ? 2147483647 : low * 10 - 1;
        const std::int64_t magnitude =
            std::uniform_int_distribution<std::int64_t>(digits == 1 ? 0 : low, high)(random);
        return std::uniform_int_distribution<int>(0, 1)(random) != 0 ? -magnitude : magnitude;
      },
      write_decimal);
}

// Numbers written like "123.45": the value is the part before the point.
inline Workload decimals(const std::string& name, std::int32_t count) {
  return make_list(
      name, count, ",",
      [](std::mt19937& random) {
        return std::uniform_int_distribution<std::int32_t>(0, 999999)(random);
      },
      [](std::string& text, std::int32_t hundredths) {
        text += std::to_string(hundredths / 100);
        text += '.';
        text += static_cast<char>('0' + hundredths / 10 % 10);
        text += static_cast<char>('0' + hundredths % 10);
      });
}

// The same workload with its texts written right before each call.
inline Workload written(Workload workload, Writing writing) {
  workload.name += writing == Writing::kMemcpy ? ", memcpy" : ", bytes";
  workload.writing = writing;
  return workload;
}

inline std::vector<Workload> laid_out_workloads() {
  constexpr std::int32_t kMillion = 1000000;
  return {
      random_list("1M 0..9", kMillion, 0, 9),
      random_list("1M 0..99", kMillion, 0, 99),
      random_list("1M -1e6..1e6", kMillion, -1000000, 1000000),
      random_list("1M full int32", kMillion, INT32_MIN, INT32_MAX),
      mixed_lengths("1M mixed 1-10 digits", kMillion),
      random_list("1M -1e6..1e6 \", \"", kMillion, -1000000, 1000000, ", "),
      decimals("1M decimals 123.45", kMillion),
      random_list("1 value", 1, -1000000, 1000000),
      random_list("3 values", 3, -1000000, 1000000),
      random_list("16 values", 16, -1000000, 1000000),
      random_list("100 values", 100, -1000000, 1000000),
      varied_calls("1 value, varied", 1),
      varied_calls("3 values, varied", 3),
      varied_calls("16 values, varied", 16),
      varied_calls("100 values, varied", 100),
      random_list("16M -1e6..1e6", 16 * kMillion, -1000000, 1000000),
      // The same lists at other sizes: a call's speed should not step with its size.
      random_list("1K 0..99", 1000, 0, 99),
      random_list("4K 0..99", 4000, 0, 99),
      random_list("64K 0..99", 64000, 0, 99),
      random_list("256K 0..99", 256000, 0, 99),
      random_list("1K -1e6..1e6", 1000, -1000000, 1000000),
      random_list("4K -1e6..1e6", 4000, -1000000, 1000000),
      random_list("64K -1e6..1e6", 64000, -1000000, 1000000),
      random_list("256K -1e6..1e6", 256000, -1000000, 1000000),
  };
}

// Every workload laid out, then the calls of few values and the lists of a million written right
// before each call, by memcpy and byte by byte.
inline std::vector<Workload> workloads() {
  std::vector<Workload> all = laid_out_workloads();
  const std::size_t laid_out = all.size();
  for (const Writing writing : {Writing::kMemcpy, Writing::kBytes}) {
    for (std::size_t i = 0; i < laid_out; ++i) {
      if (all[i].variants.empty() && all[i].name.rfind("16M", 0) != 0 &&
          all[i].name.find("K ") == std::string::npos)
        all.push_back(written(all[i], writing));
    }
  }
  return all;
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

// The one heap buffer of a call, as the library takes it: none for a count of 0 or one whose
// 4 * count bytes do not fit in 32 bits.
inline void* take_call_buffer(std::int32_t count) {
  const auto capacity = static_cast<std::uint32_t>(count);
  if (count == 0 || capacity >= 0x40000000u)
    return nullptr;
  void* slots = std::malloc(capacity * sizeof(std::int32_t));
  __asm__ volatile("" : : "r"(slots) : "memory");  // the allocation is kept, as the library's
  return slots;
}

// Tuned scalar: the careful loop a user might write instead of strtok and atoi. One pass over
// the text, atoi's rules written inline with saturation, the same one heap buffer as the
// library, the values added as they are read.
inline std::int32_t tuned_scalar_loop(char* text, std::int32_t count) {
  void* slots = take_call_buffer(count);
  if (slots == nullptr)
    return 0;
  std::uint32_t sum = 0;
  std::uint32_t remaining = static_cast<std::uint32_t>(count);
  char* p = text;
  for (;;) {
    while (*p == ',')
      ++p;
    if (*p == '\0')
      break;
    while (*p == ' ' || static_cast<unsigned char>(*p - '\t') < 5)
      ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
      negative = *p++ == '-';
    std::uint64_t magnitude = 0;
    for (; static_cast<unsigned char>(*p - '0') < 10; ++p) {
      if (magnitude <= 0x80000000u)
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    while (*p != ',' && *p != '\0')
      ++p;
    if (remaining != 0) {
      sum += static_cast<std::uint32_t>(value < INT32_MIN   ? INT32_MIN
                                        : value > INT32_MAX ? INT32_MAX
                                                            : value);
      --remaining;
    }
    if (*p == '\0')
      break;
    *p++ = '\0';
  }
  std::free(slots);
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

// Heap: only takes the call's one buffer and gives it back, as the library and the tuned loop
// do: the part of a call's time that no scan saves.
inline std::int32_t heap_buffer_alone(char*, std::int32_t count) {
  std::free(take_call_buffer(count));
  return 0;
}

// Whether `candidate` gives the library's mean on a fresh copy of `text` and splits the copy
// as the library splits its own; `ours` and `theirs` get the two means.
inline bool agrees_with_library(Candidate candidate, const std::string& text, std::int32_t count,
                                std::int32_t& ours, std::int32_t& theirs) {
  std::string our_copy = text;
  std::string their_copy = text;
  ours = GetImdbAtlag(&our_copy[0], count);
  theirs = candidate(&their_copy[0], count);
  return ours == theirs && our_copy == their_copy;
}

// A batch of fresh copies of one workload's texts, side by side, refilled before every timed
// run.
class Batch {
 public:
  explicit Batch(const Workload& workload) : workload_(workload) {
    std::size_t offset = 0;
    for (std::size_t call = 0; call < workload.batch; ++call) {
      offsets_.push_back(offset);
      offset += workload.text_of_call(call).size();
    }
    arena_.resize(offset);
  }

  void refill() {
    for (std::size_t call = 0; call < workload_.batch; ++call) {
      const std::string& text = workload_.text_of_call(call);
      std::memcpy(&arena_[offsets_[call]], text.data(), text.size());
    }
  }

  // Calls the candidate once on each copy, writing each right before its call where the
  // workload says so; returns the seconds that took. A null candidate only writes.
  double time(Candidate candidate, std::uint32_t& sink) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t call = 0; call < workload_.batch; ++call) {
      char* text = &arena_[offsets_[call]];
      write(call, text);
      if (candidate != nullptr)
        sink += static_cast<std::uint32_t>(candidate(text, workload_.count));
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
  }

 private:
  void write(std::size_t call, char* text) {
    if (workload_.writing == Writing::kLaidOut)
      return;
    const std::string& source = workload_.text_of_call(call);
    if (workload_.writing == Writing::kMemcpy) {
      std::memcpy(text, source.data(), source.size());
      return;
    }
    for (std::size_t i = 0; i < source.size(); ++i) {
      text[i] = source[i];
      __asm__ volatile("" : : : "memory");  // one store a byte, as a formatting host makes them
    }
  }

  const Workload& workload_;
  std::vector<std::size_t> offsets_;
  std::vector<char> arena_;
};

}  // namespace korvane_bench

#endif  // KORVANE_BENCH_WORKLOADS_H
