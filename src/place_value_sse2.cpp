// The place-value kernel on SSE2, which every x86-64 CPU has: the kernel and this tier's
// primitives, compiled for the targets' baseline.
#include "place_value.h"

#if KORVANE_HAVE_PLACE_VALUE

#include <emmintrin.h>

#include "byte_classes.h"
#include "scan.h"

namespace korvane {
namespace {

#include "tier_sse2.h"

#include "place_value_kernel.h"

// This tier is quicker than the SSE2 runs on chunks of numbers of one and two digits, with
// white space, signs, bytes after them or empty fields, but for plain ones with minus signs
// (digits, commas and minus signs alone, no empty field), which the run of short numbers takes
// quicker. It hands those chunks on, and those with a run of three digits or more, a text that
// starts in one at once.
struct OtherThanShortNumbers {
  static constexpr bool kHandsOn = true;
  static constexpr bool kFromTheStart = true;
  static bool hands_on(const Chunk& chunk, Mask within) {
    const Mask digits = chunk.digits;
    const Mask commas = chunk.commas;
    const Mask long_runs = digits & (digits >> 1) & (digits >> 2);
    const Mask other_bytes = ~(digits | commas | chunk.minus);
    const Mask empty_fields = commas & (commas << 1);
    // Tested as one: GCC otherwise makes several branches of it.
    const bool plain_signed =
        ((chunk.minus & within) != 0) & (((other_bytes | empty_fields) & within) == 0);
    return ((long_runs & within) != 0) | plain_signed;
  }
};

}  // namespace

uint32_t place_value_sum_sse2(char* text, uint32_t capacity) {
  return place_value_sum(text, capacity);
}

PlaceValueEnd place_value_scan_sse2(char* text, uint32_t capacity) {
  return place_value_scan<OtherThanShortNumbers>(text, capacity);
}

}  // namespace korvane

#endif  // KORVANE_HAVE_PLACE_VALUE
