// What differs between compilers, operating systems and instruction sets lives here; which roads
// the block scanner takes on each target is in target_choices.h.
#ifndef KORVANE_PLATFORM_H
#define KORVANE_PLATFORM_H

#include <errno.h>
#include <stdint.h>

#if defined(_WIN32)
// The one Windows function the library calls, declared as KERNEL32 exports it, so that the
// library needs no Windows SDK header (nor takes in its macros).
extern "C" __declspec(dllimport) void __stdcall SetLastError(unsigned long error_code);
#endif

// The question of the system for the CPU's tier is asked in C (cpu_tier.c), since glibc's
// header that tells it is C alone.
#include "cpu_tier.h"

#if defined(__SSE2__)
#define KORVANE_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define KORVANE_HAVE_SSE2 0
#endif

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// 32-bit Windows only promises a 4-byte aligned stack on entry; the export (and each scanner
// entry, which tests call directly) realigns it, so that inside the library, which is built to
// take it as 16-byte aligned, spilled SSE2 registers stay aligned whatever the caller did.
#if defined(_WIN32) && defined(__i386__)
#define KORVANE_ENTRY_ALIGN __attribute__((force_align_arg_pointer))
#else
#define KORVANE_ENTRY_ALIGN
#endif

// The fast scanner reads whole aligned chunks, and eight-byte words that stay inside one page,
// past the text's NUL (and, for words, before the text's start). Such reads cannot fault, and
// the bytes outside the text are masked off, but AddressSanitizer and ThreadSanitizer would
// report them; only the functions that make them are exempt, not the ones that write.
#if defined(__clang__) || defined(__GNUC__)
#define KORVANE_READS_PAST_TEXT __attribute__((no_sanitize("address", "thread")))
#else
#define KORVANE_READS_PAST_TEXT
#endif

namespace korvane {

// The smallest page size of every supported target: memory protection never changes inside it.
constexpr uintptr_t kPageSize = 4096;

// Keeps the compiler from dropping an allocation whose memory is never used: the allocation's
// success or failure is what matters.
inline void keep_allocation(void* allocation) {
  __asm__ volatile("" : : "r"(allocation) : "memory");
}

// The byte at `byte`, read with a load of its own: the compiler may not merge it with the loads
// of its neighbours into a wider one, which would wait for a host's narrower stores still in
// flight where a byte load takes its byte from them at once. The byte may lie past the text's
// NUL, in its page.
KORVANE_READS_PAST_TEXT inline uint32_t load_byte_alone(const unsigned char* byte) {
  uint32_t value = *byte;
  __asm__("" : "+r"(value));
  return value;
}

// A call that cannot have its buffer says so the C way, through errno, and on Windows also
// through the thread's last-error code, which hosts that do not share the library's C run-time
// (newer Visual C++, .NET, Python) can read.
inline void report_out_of_memory() {
  errno = ENOMEM;
#if defined(_WIN32)
  constexpr unsigned long kErrorNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
  SetLastError(kErrorNotEnoughMemory);
#endif
}

// 1 where `byte` is `value`, else 0, for the sign tests of the conversions. GCC often writes a
// comparison's result with setcc into the low byte of a register that still holds an older
// value, and x86 cores merge that byte with it: the result then waits for whatever last wrote
// the register. In the x86-64 chunk loop that could be the previous token's value, which
// chained each token's conversion to the last one's in some builds, so there the register is
// cleared first. Clang clears it itself, and the assembly only cost it; on i686 only four
// registers have a low byte and the compare could no longer take its byte from memory, which
// costs more than the merge: both keep the plain comparison.
#if defined(__x86_64__) && !defined(__clang__)
#define KORVANE_CLEARED_BYTE_TESTS 1
using ByteTest = uint32_t;  // 1 or 0
#else
#define KORVANE_CLEARED_BYTE_TESTS 0
using ByteTest = bool;
#endif

// The value is a template argument, so that the assembly's immediate operand is a constant
// in every build, unoptimised ones included.
template <char kValue>
inline ByteTest is_byte(const char& byte) {
#if KORVANE_CLEARED_BYTE_TESTS
  uint32_t result;
  __asm__("xorl %k0, %k0\n\tcmpb %2, %1\n\tsete %b0"
          : "=&q"(result)
          : "qm"(byte), "n"(kValue)
          : "cc");
  return result;
#else
  return byte == kValue;
#endif
}

// The index of the lowest set bit of a non-zero word. On x86 this is `rep bsf`, the encoding
// of tzcnt: CPUs with BMI1 run it as tzcnt, without bsf's dependency on the destination's old
// value and, on some, in fewer cycles; older CPUs run it as bsf. Both give the same index for a
// non-zero word. Compilers emit plain bsf unless told the CPU has BMI1. The index comes back
// as a word of the same width, so that adding it to a pointer takes no extra zero extension.
template <typename Word>
inline Word count_trailing_zeros(Word bits) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8, "a 32- or 64-bit word");
#if defined(__i386__) || defined(__x86_64__)
  if (sizeof(Word) <= sizeof(void*)) {
    Word index;
    __asm__("rep bsf %1, %0" : "=r"(index) : "r"(bits) : "cc");
    return index;
  }
#endif
  return sizeof(Word) == 8 ? static_cast<Word>(__builtin_ctzll(bits))
                           : static_cast<Word>(__builtin_ctz(static_cast<unsigned>(bits)));
}

// How many bits of a word are set, without the POPCNT instruction, which SSE2-era CPUs lack.
template <typename Word>
inline unsigned count_set_bits(Word bits) {
  constexpr Word kOnes = ~Word{0} / 255;  // 0x01 in every byte
  bits = bits - ((bits >> 1) & (kOnes * 0x55));
  bits = (bits & (kOnes * 0x33)) + ((bits >> 2) & (kOnes * 0x33));
  bits = (bits + (bits >> 4)) & (kOnes * 0x0F);
  return static_cast<unsigned>((bits * kOnes) >> (sizeof(Word) * 8 - 8));
}

inline unsigned highest_set_bit(unsigned long long bits) {
  return 63u - static_cast<unsigned>(__builtin_clzll(bits));
}
inline unsigned highest_set_bit(unsigned long bits) {
  return sizeof(unsigned long) * 8 - 1 - static_cast<unsigned>(__builtin_clzl(bits));
}
inline unsigned highest_set_bit(unsigned int bits) {
  return 31u - static_cast<unsigned>(__builtin_clz(bits));
}

// Whether the CPU has POPCNT and the features `leaf7_ebx` names in cpuid leaf 7's ebx, and the
// OS saves the register state `xcr0_state` names, asked of the CPU itself: cpuid traps to the
// hypervisor on a virtual machine (a few microseconds), so the library asks only in calls for
// many values, once. Every SSE2 CPU has cpuid's first leaf; most without the OS's saving of
// the wider state stop after it. Kept out of line, so that cpuid's fixed registers do not
// weigh on the scanner's loop; not marked cold, since GCC then takes the whole scan after the
// question as unlikely, and stops inlining the runs' conversions there.
__attribute__((noinline)) inline bool cpu_and_os_have(unsigned leaf7_ebx, unsigned xcr0_state) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_POPCNT) == 0)
    return false;
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & xcr0_state) != xcr0_state)
    return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & leaf7_ebx) == leaf7_ebx;
#else
  (void)leaf7_ebx;
  (void)xcr0_state;
  return false;
#endif
}

// Whether this CPU and OS let the process use AVX-512BW's byte-masked stores of 32 and 64
// bytes and the AVX-512 kernel (AVX-512F, BW and VL, with the OS saving the mask and vector
// registers), and POPCNT, which every such CPU has. The library is built for SSE2 alone, so
// where the system does not say, it asks the CPU at run time.
inline bool have_byte_masked_stores() {
#if defined(__i386__) || defined(__x86_64__)
  constexpr unsigned kVectorAndMaskState = 0xE6;  // SSE, AVX, opmask, the upper ZMM halves
  return cpu_and_os_have(bit_AVX512F | bit_AVX512BW | bit_AVX512VL, kVectorAndMaskState);
#else
  return false;
#endif
}

// A region of functions compiled for a wider instruction set than the library's, for one vector
// tier of the scanner (`features` as the compilers' target attribute takes them): nothing
// outside it is built for that set, so that the rest of the library runs on any x86 CPU.
#define KORVANE_STRINGIFY(text) #text
#if defined(__clang__)
#define KORVANE_TARGET_REGION(features) \
  _Pragma(KORVANE_STRINGIFY(            \
      clang attribute push(__attribute__((target(features))), apply_to = function)))
#define KORVANE_END_TARGET_REGION _Pragma("clang attribute pop")
#else
#define KORVANE_TARGET_REGION(features) \
  _Pragma("GCC push_options") _Pragma(KORVANE_STRINGIFY(GCC target(features)))
#define KORVANE_END_TARGET_REGION _Pragma("GCC pop_options")
#endif

// Whether the AVX2 tier skips spreading a mask of place bits that is empty, with a branch. GCC's
// code is the quicker for the branch on lists of short numbers; clang's the slower (it keeps
// fewer of the kernel's vectors in registers around it; docs/performance.md), so with clang
// the tier spreads every mask.
#if defined(__clang__)
constexpr bool kSkipEmptyMasks = false;
#else
constexpr bool kSkipEmptyMasks = true;
#endif

// The vector tiers of the scanner, each a superset of the one before.
enum class Tier : unsigned { kSse2, kAvx2, kAvx512, kWidest = kAvx512 };

inline Tier cpu_tier() {
  return static_cast<Tier>(korvane_cpu_tier());
}

// Whether cpu_tier() says if the CPU has the AVX-512 tier, or at most AVX2.
constexpr bool kSystemSaysAvx512 = KORVANE_SYSTEM_SAYS_AVX512 != 0;

// How many bits of a word are set, with the POPCNT instruction: only where
// have_byte_masked_stores() said so.
template <typename Word>
inline uint32_t count_set_bits_popcnt(Word bits) {
#if defined(__i386__) || defined(__x86_64__)
  Word count;
  __asm__("popcnt %1, %0" : "=r"(count) : "r"(bits) : "cc");
  return static_cast<uint32_t>(count);
#else
  return count_set_bits(bits);
#endif
}

// Writes NUL at each byte of the 64 (x86-64) or 32 (i686) bytes from `chunk` whose bit is set
// in `ends`, with one byte-masked store: the other bytes are not written, as if each NUL were
// stored alone. Only where have_byte_masked_stores() said so. Written in assembly, since the
// compiler is told of SSE2 alone; the mask register it uses is restored, and vzeroupper leaves
// the upper vector state clean, so that the SSE2 code after it pays no transition on CPUs that
// track it.
inline void store_nuls_masked(char* chunk, uintptr_t ends) {
#if defined(__x86_64__)
  uintptr_t saved;
  __asm__ volatile(
      "kmovq %%k1, %0\n\t"
      "kmovq %2, %%k1\n\t"
      "vpxor %%xmm0, %%xmm0, %%xmm0\n\t"
      "vmovdqu8 %%zmm0, %1%{%%k1%}\n\t"
      "vzeroupper\n\t"
      "kmovq %0, %%k1"
      : "=&r"(saved), "+m"(*reinterpret_cast<char(*)[64]>(chunk))
      : "r"(ends)
      : "xmm0");
#elif defined(__i386__)
  uintptr_t saved;
  __asm__ volatile(
      "kmovd %%k1, %0\n\t"
      "kmovd %2, %%k1\n\t"
      "vpxor %%xmm0, %%xmm0, %%xmm0\n\t"
      "vmovdqu8 %%ymm0, %1%{%%k1%}\n\t"
      "vzeroupper\n\t"
      "kmovd %0, %%k1"
      : "=&r"(saved), "+m"(*reinterpret_cast<char(*)[32]>(chunk))
      : "r"(ends)
      : "xmm0");
#else
  for (; ends != 0; ends &= ends - 1)
    chunk[count_trailing_zeros(ends)] = '\0';
#endif
}

}  // namespace korvane

#endif  // KORVANE_PLATFORM_H
