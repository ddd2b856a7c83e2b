// The one function that decides a call's road and tier (text_sum), and the frames the export
// runs it in. Templates over when the SSE2 runs ask the CPU for byte-masked stores: the library
// instantiates them as the export runs them (block_scan.cpp), the tests also with the stores
// forced off and on.
#ifndef KORVANE_TEXT_SUM_H
#define KORVANE_TEXT_SUM_H

#include "block_scan.h"
#include "place_value.h"

namespace korvane {

// Included by block_scan.cpp and the tests' entry points; its helpers have internal linkage.
namespace {

// The export's way: calls for 256 Ki values or more ask, which read 512 KB of text or more
// where the count is right, and reserve a buffer of 1 MB. Asking takes a few microseconds on a
// virtual machine; where the CPU says no, such a call is only a little slower.
struct AskInLongCalls {
  static bool ask(uint32_t capacity) {
    constexpr uint32_t kAskFromValues = 256 * 1024;
    return capacity >= kAskFromValues && have_byte_masked_stores();
  }
};

#if KORVANE_HAVE_AVX_TIERS && KORVANE_HAVE_SSE2
// The AVX2 tier's road: the SSE2 run of plain chunks, which hands the text on at the first chunk
// of another shape or of short numbers, and the AVX2 place-value kernel, which hands it back at
// chunks of long plain numbers (place_value_avx2.cpp says which), in turn until the text ends.
// The run goes first, as the SSE2 scanner's runs do: a short list of long numbers takes it
// alone.
inline uint32_t avx2_road_sum(char* text, uint32_t capacity) {
  SumSink sink = {capacity, 0};
  for (char* rest = text;;) {
    const ChunksEnd<SumSink> plain = run_chunks<PlainChunksRun>(rest, sink);
    sink = plain.sink;
    if (plain.rest == nullptr)
      return sink.sum;
    const PlaceValueEnd kernel = place_value_scan_avx2(plain.rest, sink.remaining);
    sink.sum += kernel.sum;
    sink.remaining = kernel.remaining;
    if (kernel.rest == nullptr)
      return sink.sum;
    rest = kernel.rest;
  }
}
#endif

// The sum of the first `capacity` values of a text. A short or medium text of a call for few
// values is read in windows (short_texts.h); any other goes to the widest tier that `widest`
// allows and the CPU has: the AVX-512 place-value kernel, the AVX2 road, else the SSE2 block
// scanner's runs, which ask for byte-masked stores as Ask says. The tier is asked of the system
// (only such a text asks). Where the system cannot tell whether the CPU has AVX-512, as on
// Windows, a call that Ask lets ask the CPU for byte-masked stores asks it for the kernel too,
// once.
template <typename Ask>
inline uint32_t text_sum(char* text, uint32_t capacity, Tier widest) {
  // What the CPU said, where the call asked it for the kernel: the runs do not ask again.
  bool asked = false;
  bool masked_stores = false;
#if KORVANE_HAVE_AVX_TIERS && KORVANE_HAVE_SSE2
  if (widest != Tier::kSse2) {
    // A call for more values than the medium road takes has a longer text, unless its count is
    // wrong: it goes to a tier without trying the windows first.
    if (capacity <= kMediumValues) {
      SumSink sink = {capacity, 0};
      if (scan_short_text(text, sink))
        return sink.sum;
    }
    const Tier system_says = cpu_tier();
    if (widest == Tier::kAvx512) {
      if (kSystemSaysAvx512) {
        if (system_says == Tier::kAvx512)
          return place_value_sum_avx512(text, capacity);
      } else {
        asked = true;
        masked_stores = Ask::ask(capacity);
        if (masked_stores)
          return place_value_sum_avx512(text, capacity);
      }
    }
    if (system_says >= Tier::kAvx2)
      return avx2_road_sum(text, capacity);
  }
#else
  (void)widest;
#endif
  SumSink sink = {capacity, 0};
  scan_text_into(text, sink, [capacity, asked, masked_stores] {
    return kTarget.runs_split_by_masked_stores && (asked ? masked_stores : Ask::ask(capacity));
  });
  return sink.sum;
}

// The same out of line, so that a call for one value pays for none of the scan's registers,
// whose saving and restoring (on x64 Windows seven vector registers among them) is a sizeable
// part of such a call. Not called on the targets that do not read one number on its own.
template <typename Ask>
[[maybe_unused]] __attribute__((noinline)) uint32_t text_sum_in_own_frame(char* text,
                                                                          uint32_t capacity,
                                                                          Tier widest) {
  return text_sum<Ask>(text, capacity, widest);
}

// A call for one value: its text read byte by byte where it is one short number, else scanned.
// Out of line too, so that calls for more values pay for none of its registers either.
template <typename Ask>
[[maybe_unused]] __attribute__((noinline)) uint32_t one_value_sum(char* text, Tier widest) {
  SumSink sink = {1, 0};
  if (scan_call_for_one_number(text, sink))
    return sink.sum;
  return text_sum_in_own_frame<Ask>(text, 1, widest);
}

// What scan_fast_into does, for a sum; where the target reads one number on its own, a call for
// one value goes on to a frame of its own and any other straight to the scan's.
template <typename Ask>
inline uint32_t sum_on_aligned_stack(char* text, uint32_t capacity, Tier widest) {
  if (text == nullptr)
    return 0;
  if constexpr (kTarget.one_number_by_bytes) {
    if (capacity == 1)
      return one_value_sum<Ask>(text, widest);
    return text_sum_in_own_frame<Ask>(text, capacity, widest);
  } else {
    return text_sum<Ask>(text, capacity, widest);
  }
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_TEXT_SUM_H
