// The block scanner as the library runs it: the sum of the first `capacity` values.
#include "block_scan.h"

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

// Out of line, so that the export's realigned frame holds no copy of the scanner.
__attribute__((noinline)) uint32_t sum_fast_on_aligned_stack(char* text, uint32_t capacity,
                                                             MaskedStores masked_stores) {
  // Asking takes a few microseconds on a virtual machine: only calls for 256 Ki values or more
  // ask, which read 512 KB of text or more where the count is right, and reserve a buffer of
  // 1 MB. Where the CPU says no, such a call is only a little slower.
  constexpr uint32_t kAskFromValues = 256 * 1024;
  SumSink sink = {capacity, 0};
  scan_fast_into(text, sink, [masked_stores, capacity] {
    const bool ask = masked_stores == MaskedStores::kAtOnce ||
                     (masked_stores == MaskedStores::kForLongCalls && capacity >= kAskFromValues);
    return ask && have_byte_masked_stores();
  });
  return sink.sum;
}

}  // namespace korvane
