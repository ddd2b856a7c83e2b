// The place-value kernel for CPUs with AVX-512F, BW and VL (with POPCNT): the kernel and this
// tier's primitives compiled for it alone, as a region of their own, so that nothing the rest of
// the library shares is built for it. Called only where the CPU has it: as cpu_tier() says, or
// in calls that asked the CPU for byte-masked stores (text_sum.h, block_scan.h).
#include "place_value.h"

#if KORVANE_HAVE_AVX512_TIER

#include <immintrin.h>

#include "byte_classes.h"
#include "scan.h"

KORVANE_TARGET_REGION("avx512f,avx512bw,avx512vl,avx2,popcnt")

namespace korvane {
namespace {

#include "tier_avx512.h"

#include "place_value_kernel.h"

#if !KORVANE_HAVE_AVX_TIERS
// In 32-bit builds the SSE2 runs are the quicker on plain chunks, whatever their numbers: digits,
// commas and minus signs alone. The runs hand this tier a text at a chunk none of them takes:
// where that chunk is plain, the text goes on at once to the run of any chunks, as it would
// without this tier; else this tier takes it to its end. Looking at every chunk for one to hand
// on, as the AVX2 tier does, leaves too few registers here (docs/performance.md).
struct PlainFirstChunk {
  static constexpr bool kHandsOn = false;
  static constexpr bool kFromTheStart = true;
  static bool hands_on(const Chunk& chunk, Mask within) {
    return ((chunk.digits | chunk.commas | chunk.minus) & within) == within;
  }
};
#endif

}  // namespace

uint32_t place_value_sum_avx512(char* text, uint32_t capacity) {
  return place_value_sum(text, capacity);
}

#if !KORVANE_HAVE_AVX_TIERS
PlaceValueEnd place_value_scan_avx512(char* text, uint32_t capacity) {
  return place_value_scan<PlainFirstChunk>(text, capacity);
}
#endif

}  // namespace korvane

KORVANE_END_TARGET_REGION

#endif  // KORVANE_HAVE_AVX512_TIER
