/* Which vector tier a call may use, as the system already knows it: on Linux from the
 * features glibc's loader found at start-up (usable: the CPU has them and the OS saves their
 * registers), on Windows from the kernel's own record. Asking costs a call into the C library
 * or KERNEL32, not a cpuid, which a virtual machine traps, and the library keeps no copy of
 * the answer. Windows has no flag for AVX-512BW, which the AVX-512 tier needs, so there the
 * widest is AVX2; where the system says nothing, SSE2. */
#if defined(_WIN32)
/* Declared as KERNEL32 exports it, so that the library needs no Windows SDK header. */
__declspec(dllimport) int __stdcall IsProcessorFeaturePresent(unsigned long feature);
#elif defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KORVANE_HAVE_GLIBC_CPU_FEATURES 1
#endif
#endif

enum { kTierSse2, kTierAvx2, kTierAvx512 };

unsigned korvane_cpu_tier(void) {
#if defined(_WIN32)
  const unsigned long avx2_available = 40; /* PF_AVX2_INSTRUCTIONS_AVAILABLE */
  if (IsProcessorFeaturePresent(avx2_available))
    return kTierAvx2;
#elif defined(KORVANE_HAVE_GLIBC_CPU_FEATURES)
  if (!CPU_FEATURE_ACTIVE(AVX2) || !CPU_FEATURE_ACTIVE(POPCNT))
    return kTierSse2;
  if (CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL))
    return kTierAvx512;
  return kTierAvx2;
#endif
  return kTierSse2;
}
