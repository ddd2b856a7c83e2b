// The place-value kernel on SSE2, the baseline of both targets: the kernel and this tier's
// primitives. In 32-bit builds its chunks are of 32 bytes, as wide as a general register.
#include "place_value.h"

#if KORVANE_HAVE_SSE2

#include <emmintrin.h>

#include "byte_classes.h"
#include "scan.h"
#include "target_choices.h"

namespace korvane {
namespace {

#include "tier_sse2.h"

#include "place_value_kernel.h"

// This tier is quicker than the SSE2 runs on chunks of numbers of one and two digits with white
// space, signs, bytes after them or empty fields, but not on plain ones (digits, commas and
// minus signs alone, no empty field), which the run of short numbers takes quicker where they
// hold minus signs, and in 32-bit builds all of them (target_choices.h). It hands those chunks on,
// and those with a run of three digits or more, a text that starts in one at once.
struct OtherThanShortNumbers {
  static constexpr bool kHandsOn = true;
  static constexpr bool kFromTheStart = true;
  static bool hands_on(const Chunk& chunk, Mask within) {
    const Mask digits = chunk.digits;
    const Mask commas = chunk.commas;
    const Mask long_runs = digits & (digits >> 1) & (digits >> 2);
    const Mask other_bytes = ~(digits | commas | chunk.minus);
    const Mask empty_fields = commas & (commas << 1);
    const bool to_run = kTarget.plain_short_numbers_to_run == PlainShortNumbers::kAll ||
                        (chunk.minus & within) != 0;
    // Tested as one: GCC otherwise makes several branches of it.
    const bool plain = ((other_bytes | empty_fields) & within) == 0;
    const bool spaced_plus = !kTarget.spaced_plus_by_place_value &&
                             ((chunk.plus & within) != 0) & ((chunk.spaces & within) != 0);
    return ((long_runs & within) != 0) | (plain & to_run) | spaced_plus;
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

#endif  // KORVANE_HAVE_SSE2
