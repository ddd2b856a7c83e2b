/* What the system says of the CPU's vector tiers, for the C file that asks it (cpu_tier.c) and
 * the library's C++ (platform.h). On Linux glibc keeps a record of the CPU's usable features,
 * read by its loader at start-up, and says every tier. Windows says whether the CPU has AVX2
 * (IsProcessorFeaturePresent), which the x64 module asks; it says whether it has AVX-512F but
 * not AVX-512BW, which the AVX-512 tier needs (and Wine says no AVX-512 at all on a CPU that
 * has it), so there the system does not say whether the AVX-512 tier may run. */
#ifndef KORVANE_CPU_TIER_H
#define KORVANE_CPU_TIER_H

#if !defined(_WIN32) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#define KORVANE_SYSTEM_SAYS_AVX512 1
#endif
#endif
#ifndef KORVANE_SYSTEM_SAYS_AVX512
#define KORVANE_SYSTEM_SAYS_AVX512 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The widest vector tier the system says a call may use: 0 (SSE2), 1 (AVX2) or 2 (AVX-512);
 * of the tiers it cannot tell, the narrower. */
unsigned korvane_cpu_tier(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_CPU_TIER_H */
