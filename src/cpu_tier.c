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

unsigned korvane_cpu_tier(void) {
#if defined(KORVANE_HAVE_GLIBC_CPU_FEATURES)
  if (!CPU_FEATURE_ACTIVE(AVX2) || !CPU_FEATURE_ACTIVE(POPCNT))
    return kTierSse2;
  if (CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL))
    return kTierAvx512;
  return kTierAvx2;
#endif
  return kTierSse2;
}
