/*
 * Wraps the scanner templates in plain functions that the tests can call. Each one builds a sink
 * holding the capacity, lets a scan feed it values, and reads the result back from the sink: slots
 * filled, or a sum. The traced variants use sinks that also count roads in a Roads the caller gets
 * back. The list of ways to sum is built once from the build's macros and the CPU's tiers, and
 * sum_by carries out one entry of it.
 */
#include "scan_entry_points.h"

#include <cstring>
#include <string>
#include <vector>

#include "place_value.h"
#include "scalar_scan.h"
#include "sinks.h"
#include "text_sum.h"

namespace korvane {

// The values stored one by one, in order, as a sink (sinks.h).
struct SlotSink {
  int32_t* next;
  // Slots still free; the entry points subtract it from the capacity to get the number stored, so
  // 10 slots with 7 left means 3 values.
  uint32_t remaining;
  // Checks for room and counts the value itself; once the slots are full, further values are
  // dropped.
  void add(int32_t value) {
    if (remaining != 0) {
      take(value);
      --remaining;
    }
  }
  // Neither checks for room nor counts: the caller must know a slot is free and report the values
  // afterwards through took.
  void take(int32_t value) { *next++ = value; }
  // Unsigned, so reporting more values than remain would wrap round and make full() false.
  void took(uint32_t values) { remaining -= values; }
  bool full() const { return remaining == 0; }
  void went(Road) {}
  // A value's slot depends on its place in the text, so values must arrive in text order, unlike
  // in a sum.
  static constexpr bool kOrderMatters = true;
};

namespace {

// A sum that records the roads its values took: for a scan that takes many chunks at once, the
// chunks of the text it took, to the text's end (`text_end`) where it took the rest.
struct TracedSumSink : SumSink {
  Roads* roads;
  const char* text_end;
  void went(Road road) { ++roads->times[static_cast<unsigned>(road)]; }
  // Counts 64-byte chunks from the distance covered, since the scan reports once for all of them.
  // A null `rest` means the text's end was reached: from byte 0 to an end at byte 130 gives 130 /
  // 64 + 1 = 3.
  void went(Road road, const char* from, const char* rest) {
    const char* const to = rest != nullptr ? rest : text_end;
    roads->times[static_cast<unsigned>(road)] += static_cast<uint32_t>(to - from) / 64 + 1;
  }
};

// Slots that record the same.
struct TracedSlotSink : SlotSink {
  Roads* roads;
  void went(Road road) { ++roads->times[static_cast<unsigned>(road)]; }
};

}  // namespace

KORVANE_ENTRY_ALIGN uint32_t scan_scalar(char* text, int32_t* slots, uint32_t capacity) {
  SlotSink sink = {slots, capacity};
  scan_scalar_into(text, sink);
  return capacity - sink.remaining;
}

KORVANE_ENTRY_ALIGN uint32_t scan_fast(char* text, int32_t* slots, uint32_t capacity) {
  SlotSink sink = {slots, capacity};
  // The callback answers no, so this scan never splits with masked stores.
  scan_fast_into(text, sink, [] { return false; });
  return capacity - sink.remaining;
}

namespace {

struct NeverAsk {
  static bool ask(uint32_t) { return false; }
};

// Ignores the count it is given, so short calls get masked stores too, provided the CPU has them.
struct AskAtOnce {
  static bool ask(uint32_t) { return have_byte_masked_stores(); }
};

}  // namespace

KORVANE_ENTRY_ALIGN uint32_t sum_fast(char* text, uint32_t capacity, Tier tier,
                                      MaskedStores masked_stores) {
  switch (masked_stores) {
    case MaskedStores::kNever:
      return sum_on_aligned_stack<NeverAsk>(text, capacity, tier);
    case MaskedStores::kAtOnce:
      return sum_on_aligned_stack<AskAtOnce>(text, capacity, tier);
    case MaskedStores::kForLongCalls:
      break;
  }
  return sum_fast_on_aligned_stack(text, capacity, tier);
}

KORVANE_ENTRY_ALIGN uint32_t sum_by(const SumWay& way, char* text, uint32_t capacity) {
#if KORVANE_HAVE_SSE2
  // A null text or zero capacity never reaches a kernel; those calls, and tiers this build has no
  // kernel for, fall through to sum_fast.
  if (way.kernel_alone && text != nullptr && capacity != 0) {
    switch (way.tier) {
      case Tier::kSse2:
        return place_value_sum_sse2(text, capacity);
#if KORVANE_HAVE_AVX_TIERS
      case Tier::kAvx2:
        return place_value_sum_avx2(text, capacity);
#endif
#if KORVANE_HAVE_AVX512_TIER
      case Tier::kAvx512:
        return place_value_sum_avx512(text, capacity);
#endif
      default:
        break;
    }
  }
#endif
  return sum_fast(text, capacity, way.tier, way.masked_stores);
}

const char* tier_name(Tier tier) {
  switch (tier) {
    case Tier::kSse2:
      return "SSE2";
    case Tier::kAvx2:
      return "AVX2";
    case Tier::kAvx512:
      return "AVX-512";
  }
  return "?";
}

bool cpu_runs(Tier tier) {
  // Compares tiers as ordered numbers, so a CPU reporting AVX2 also runs SSE2.
  if (kSystemSaysAvx512 || tier != Tier::kAvx512)
    return static_cast<unsigned>(tier) <= static_cast<unsigned>(cpu_tier());
  // As the library asks there (text_sum.h): the CPU itself, for byte-masked stores.
  return have_byte_masked_stores();
}

std::string SumWay::name() const {
  // Indexed by MaskedStores, so the order must match the enumerators: kNever is 1, giving "SSE2,
  // no masked stores".
  static const char* const kStores[] = {"masked stores for long calls", "no masked stores",
                                        "masked stores at once"};
  std::string text = tier_name(tier);
  if (tier == Tier::kSse2 && !kernel_alone)
    text += std::string(", ") + kStores[static_cast<unsigned>(masked_stores)];
  if (kernel_alone)
    text += ", its kernel alone";
  return text;
}

const std::vector<SumWay>& every_sum_way() {
  // The lambda runs on the first call only; later calls return the same vector.
  static const std::vector<SumWay> ways = [] {
    std::vector<SumWay> found;
    for (const MaskedStores stores :
         {MaskedStores::kForLongCalls, MaskedStores::kNever, MaskedStores::kAtOnce}) {
      // Where the target's runs split with plain stores alone, the three are one way.
      if (stores == MaskedStores::kForLongCalls || kTarget.runs_split_by_masked_stores)
        found.push_back({Tier::kSse2, stores, false});
    }
    if (KORVANE_HAVE_SSE2)
      found.push_back({Tier::kSse2, MaskedStores::kForLongCalls, true});
    if (KORVANE_HAVE_AVX_TIERS && cpu_runs(Tier::kAvx2)) {
      found.push_back({Tier::kAvx2, MaskedStores::kForLongCalls, false});
      found.push_back({Tier::kAvx2, MaskedStores::kForLongCalls, true});
    }
    // In 32-bit builds the AVX-512 kernel is one of the SSE2 runs' roads, in the calls that
    // split with byte-masked stores.
    if (KORVANE_HAVE_AVX512_TIER && cpu_runs(Tier::kAvx512)) {
      if (KORVANE_HAVE_AVX_TIERS)
        found.push_back({Tier::kAvx512, MaskedStores::kForLongCalls, false});
      found.push_back({Tier::kAvx512, MaskedStores::kForLongCalls, true});
    }
    return found;
  }();
  return ways;
}

KORVANE_ENTRY_ALIGN uint32_t sum_fast_traced(char* text, uint32_t capacity, Roads& roads,
                                             MaskedStores masked_stores) {
  // Cleared first, so counts from an earlier call do not add up with this one's.
  roads = Roads{};
  // The end is measured before the scan, because splitting writes NULs into the text and a later
  // strlen would stop at the first.
  TracedSumSink sink = {{capacity, 0}, &roads, text != nullptr ? text + std::strlen(text) : text};
  scan_fast_into(text, sink, [masked_stores] {
    // Only kAtOnce turns masked stores on here; kForLongCalls acts like kNever.
    return masked_stores == MaskedStores::kAtOnce && have_byte_masked_stores();
  });
  return sink.sum;
}

KORVANE_ENTRY_ALIGN uint32_t scan_fast_traced(char* text, int32_t* slots, uint32_t capacity,
                                              Roads& roads) {
  roads = Roads{};
  TracedSlotSink sink = {{slots, capacity}, &roads};
  scan_fast_into(text, sink, [] { return false; });
  return capacity - sink.remaining;
}

KORVANE_ENTRY_ALIGN RunOutcome run_alone(ChunkRun run, char* text, uint32_t capacity,
                                         bool masked_stores) {
  Roads roads = {};
  // Needs a non-null text, as strlen runs unconditionally. The sink stays const: the run's totals
  // come back in `end.sink`, while the roads are counted through the pointer into the local above.
  const TracedSumSink sink = {{capacity, 0}, &roads, text + std::strlen(text)};
  ChunksEnd<TracedSumSink> end = {sink, text};
  switch (run) {
    case ChunkRun::kPlainChunks:
      end = run_chunks<PlainChunksRun>(text, sink);
      break;
    case ChunkRun::kShortNumbers:
      end = masked_stores ? run_chunks<ShortNumbersRun<SplitByMaskedStores>>(text, sink)
                          : run_chunks<ShortNumbersRun<SplitByStores>>(text, sink);
      break;
    case ChunkRun::kNumbers:
      end = masked_stores ? run_chunks<NumbersRun<SplitByMaskedStores>>(text, sink)
                          : run_chunks<NumbersRun<SplitByStores>>(text, sink);
      break;
    case ChunkRun::kAnyChunks:
      end = masked_stores ? run_chunks<AnyChunksRun<SplitByMaskedStores>>(text, sink, true)
                          : run_chunks<AnyChunksRun<SplitByStores>>(text, sink, true);
      break;
  }
  return {end.sink.sum, capacity - end.sink.remaining, end.rest, roads};
}

}  // namespace korvane
