// The place-value kernel for CPUs with AVX-512F, BW and VL (with POPCNT): the kernel and this
// tier's primitives compiled for it alone, as a region of their own, so that nothing the rest of
// the library shares is built for it. Called only where cpu_tier() says the CPU has it.
#include "place_value.h"

#if KORVANE_HAVE_AVX_TIERS

#include <immintrin.h>

#include "byte_classes.h"
#include "scan.h"

KORVANE_TARGET_REGION("avx512f,avx512bw,avx512vl,avx2,popcnt")

namespace korvane {
namespace {

#include "tier_avx512.h"

#include "place_value_kernel.h"

}  // namespace

uint32_t place_value_sum_avx512(char* text, uint32_t capacity) {
  return place_value_sum(text, capacity);
}

}  // namespace korvane

KORVANE_END_TARGET_REGION

#endif  // KORVANE_HAVE_AVX_TIERS
