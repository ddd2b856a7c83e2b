/* Which vector tier a call may use, as the system already knows it: on Linux from the
 * features glibc's loader found at start-up (usable: the CPU has them and the OS saves their
 * registers); in the x64 Windows module from what Windows says of AVX2. Asking costs a call
 * into the C library or KERNEL32, not a cpuid, which a virtual machine traps, and the library
 * keeps no copy of the answer. */
#include "cpu_tier.h"

#if KORVANE_SYSTEM_SAYS_AVX512
#include <sys/platform/x86.h>
#endif

enum { kTierSse2, kTierAvx2, kTierAvx512 };

#if KORVANE_SYSTEM_SAYS_AVX512
/* Whether glibc says the feature is usable: CPU_FEATURE_ACTIVE's test, with the bit shifted as
 * unsigned (the header's own macro shifts a signed 1 into bit 31, which is undefined). */
static int active(unsigned feature) {
  const unsigned bits = 8 * sizeof(unsigned);
  const struct cpuid_feature* leaf = __x86_get_cpuid_feature_leaf(feature / (bits * 4));
  const unsigned index = feature % (bits * 4);
  return (leaf->active_array[index / bits] >> (index % bits)) & 1u;
}
#elif defined(_WIN32) && defined(__x86_64__)
/* Declared as KERNEL32 exports it, so that the library needs no Windows SDK header. Windows
 * says yes only where the OS saves the AVX registers too; versions before it knew the
 * question say no. Every CPU with AVX2 has POPCNT, which the tier uses as well. */
__declspec(dllimport) int __stdcall IsProcessorFeaturePresent(unsigned long feature);
enum { kProcessorFeatureAvx2 = 40 }; /* PF_AVX2_INSTRUCTIONS_AVAILABLE */
#endif

unsigned korvane_cpu_tier(void) {
#if KORVANE_SYSTEM_SAYS_AVX512
  if (!active(x86_cpu_AVX2) || !active(x86_cpu_POPCNT))
    return kTierSse2;
  if (active(x86_cpu_AVX512BW) && active(x86_cpu_AVX512VL))
    return kTierAvx512;
  return kTierAvx2;
#elif defined(_WIN32) && defined(__x86_64__)
  return IsProcessorFeaturePresent(kProcessorFeatureAvx2) ? kTierAvx2 : kTierSse2;
#else
  return kTierSse2;
#endif
}
