// Everything that differs between compilers and targets lives here.
#ifndef KORVANE_PLATFORM_H
#define KORVANE_PLATFORM_H

#include <cstdint>

#if defined(__SSE2__)
#define KORVANE_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define KORVANE_HAVE_SSE2 0
#endif

// 32-bit Windows only promises a 4-byte aligned stack on entry; the export realigns it so that
// spilled SSE2 registers stay aligned whatever the host's compiler did.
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
constexpr std::uintptr_t kPageSize = 4096;

// Keeps the compiler from dropping an allocation whose memory is never used: the allocation's
// success or failure is what matters.
inline void keep_allocation(void* allocation) {
  __asm__ volatile("" : : "r"(allocation) : "memory");
}

inline unsigned count_trailing_zeros(unsigned long long bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}
inline unsigned count_trailing_zeros(unsigned long bits) {
  return static_cast<unsigned>(__builtin_ctzl(bits));
}
inline unsigned count_trailing_zeros(unsigned int bits) {
  return static_cast<unsigned>(__builtin_ctz(bits));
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

}  // namespace korvane

#endif  // KORVANE_PLATFORM_H
