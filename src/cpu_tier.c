/* Which vector tier a call may use, as the system already knows it: on Linux from the
 * features glibc's loader found at start-up (usable: the CPU has them and the OS saves their
 * registers). Asking costs a call into the C library, not a cpuid, which a virtual machine
 * traps, and the library keeps no copy of the answer. Windows says whether the CPU has AVX2
 * and AVX-512F, but not AVX-512BW, which the AVX-512 tier needs (Wine says no AVX-512 at all
 * on a CPU that has it), so there, as wherever the system says nothing, the tier is SSE2. */
#if defined(__has_include) && !defined(_WIN32)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KORVANE_HAVE_GLIBC_CPU_FEATURES 1
#endif
#endif

enum { kTierSse2, kTierAvx2, kTierAvx512 };

#if defined(KORVANE_HAVE_GLIBC_CPU_FEATURES)
/* Whether glibc says the feature is usable: CPU_FEATURE_ACTIVE's test, with the bit shifted as
 * unsigned (the header's own macro shifts a signed 1 into bit 31, which is undefined). */
static int active(unsigned feature) {
  const unsigned bits = 8 * sizeof(unsigned);
  const struct cpuid_feature* leaf = __x86_get_cpuid_feature_leaf(feature / (bits * 4));
  const unsigned index = feature % (bits * 4);
  return (leaf->active_array[index / bits] >> (index % bits)) & 1u;
}
#endif

unsigned korvane_cpu_tier(void) {
#if defined(KORVANE_HAVE_GLIBC_CPU_FEATURES)
  if (!active(x86_cpu_AVX2) || !active(x86_cpu_POPCNT))
    return kTierSse2;
  if (active(x86_cpu_AVX512BW) && active(x86_cpu_AVX512VL))
    return kTierAvx512;
  return kTierAvx2;
#endif
  return kTierSse2;
}
