// The scanner as the library runs it: the sum of the first `capacity` values.
#include "text_sum.h"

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
                                                             Tier widest) {
  return sum_on_aligned_stack<AskInLongCalls>(text, capacity, widest);
}

}  // namespace korvane
