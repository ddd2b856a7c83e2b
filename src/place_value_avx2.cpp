// The place-value kernel for CPUs with AVX2 (with POPCNT, which every AVX2 CPU has): the kernel and
// this tier's primitives compiled for it alone, as a region of their own, so that nothing the rest
// of the library shares is built for it. Called only where cpu_tier() says the CPU has it.
#include "place_value.h"

#if KORVANE_HAVE_AVX_TIERS

#include <immintrin.h>

#include "byte_classes.h"
#include "scan.h"

KORVANE_TARGET_REGION("avx2,popcnt")

namespace korvane {
namespace {

#include "tier_avx2.h"

#include "place_value_kernel.h"

// Chunks of plain numbers with few tokens, so long numbers, go to the SSE2 run of plain chunks,
// which takes them quicker than this tier: chunks of digits, commas and minus signs alone,
// with no empty field and no minus sign but at a token's start, as that run takes them (it
// would hand any other straight back).
struct LongPlainNumbers {
  static constexpr bool kHandsOn = true;
  // The run of plain chunks hands this scan the text at chunks of other shapes.
  static constexpr bool kFromTheStart = false;
  static bool hands_on(const Chunk& chunk, Mask) {
    // What comes before the first byte is the chunk before's: taken as a comma.
    const Mask after_comma = (chunk.commas << 1) | 1;
    return (chunk.digits | chunk.commas | chunk.minus) == ~Mask{0} &&
           (chunk.commas & (chunk.commas << 1)) == 0 && (chunk.minus & ~after_comma) == 0 &&
           count_bits(chunk.commas) <= kChunkBits / 5;
  }
};

}  // namespace

uint32_t place_value_sum_avx2(char* text, uint32_t capacity) {
  return place_value_sum(text, capacity);
}

PlaceValueEnd place_value_scan_avx2(char* text, uint32_t capacity) {
  return place_value_scan<LongPlainNumbers>(text, capacity);
}

}  // namespace korvane

KORVANE_END_TARGET_REGION

#endif  // KORVANE_HAVE_AVX_TIERS
