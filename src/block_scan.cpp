// The block scanner as the library runs it: the sum of the first `capacity` values.
#include "block_scan.h"
#include "place_value.h"

namespace korvane {

#if KORVANE_HAVE_SSE2
__attribute__((noinline)) int32_t long_plain_value(const char* begin, const char* end) {
  const ByteTest negative = is_byte<'-'>(*begin);
  const char* digits = begin + negative;
  const auto length = static_cast<uintptr_t>(end - digits);
  if (length - 17 < 16)
    return saturate(very_long_digits_value(digits, length), negative);
  return parse_token(begin, end);
}
#endif

namespace {

// The sum of the first `capacity` values of a text. A short or medium text is read in windows
// (short_texts.h); a longer one goes to the place-value kernel where the system says the CPU
// has AVX-512 and `widest` allows it (only such a text asks), else to the SSE2 block scanner's
// runs. The AVX2 kernel is not taken: on lists of long numbers it is slower than those runs
// (docs/performance.md), so only the tests and the benchmark run it.
inline uint32_t text_sum(char* text, uint32_t capacity, Tier widest, MaskedStores masked_stores) {
#if KORVANE_HAVE_PLACE_VALUE
  if (widest == Tier::kAvx512) {
    SumSink sink = {capacity, 0};
    if (scan_short_text(text, sink))
      return sink.sum;
    if (cpu_tier() == Tier::kAvx512)
      return place_value_sum_avx512(text, capacity);
  }
#else
  (void)widest;
#endif
  // Asking takes a few microseconds on a virtual machine: only calls for 256 Ki values or more
  // ask, which read 512 KB of text or more where the count is right, and reserve a buffer of
  // 1 MB. Where the CPU says no, such a call is only a little slower.
  constexpr uint32_t kAskFromValues = 256 * 1024;
  SumSink sink = {capacity, 0};
  scan_text_into(text, sink, [masked_stores, capacity] {
    const bool ask = masked_stores == MaskedStores::kAtOnce ||
                     (masked_stores == MaskedStores::kForLongCalls && capacity >= kAskFromValues);
    return ask && have_byte_masked_stores();
  });
  return sink.sum;
}

// The same out of line, so that a call for one value pays for none of the scan's registers,
// whose saving and restoring (on x64 Windows seven vector registers among them) is a sizeable
// part of such a call. Not called on the targets that do not read one number on its own.
[[maybe_unused]] __attribute__((noinline)) uint32_t text_sum_in_own_frame(
    char* text, uint32_t capacity, Tier widest, MaskedStores masked_stores) {
  return text_sum(text, capacity, widest, masked_stores);
}

// A call for one value: its text read byte by byte where it is one short number, else scanned.
// Out of line too, so that calls for more values pay for none of its registers either.
[[maybe_unused]] __attribute__((noinline)) uint32_t one_value_sum(char* text, Tier widest,
                                                                  MaskedStores masked_stores) {
  SumSink sink = {1, 0};
  if (scan_call_for_one_number(text, sink))
    return sink.sum;
  return text_sum_in_own_frame(text, 1, widest, masked_stores);
}

}  // namespace

// Out of line, so that the export's realigned frame holds no copy of the scanner. What
// scan_fast_into does; where the target reads one number on its own, a call for one value goes
// on to a frame of its own and any other straight to the scan's.
__attribute__((noinline)) uint32_t sum_fast_on_aligned_stack(char* text, uint32_t capacity,
                                                             Tier widest,
                                                             MaskedStores masked_stores) {
  if (text == nullptr)
    return 0;
  if constexpr (kTarget.one_number_by_bytes) {
    if (capacity == 1)
      return one_value_sum(text, widest, masked_stores);
    return text_sum_in_own_frame(text, capacity, widest, masked_stores);
  } else {
    return text_sum(text, capacity, widest, masked_stores);
  }
}

}  // namespace korvane
