// The scanners behind the export (the plain one in scan.cpp, the block scanner in
// block_scan.cpp). They split `text` in place (every comma that ends a token
// becomes NUL) and take the first `capacity` values; they differ only in speed.
#ifndef KORVANE_SCAN_H
#define KORVANE_SCAN_H

#include <stdint.h>

#include "platform.h"

namespace korvane {

// The block scanner reads aligned blocks of as many bytes as a machine word has bits, so that
// one bit per byte fits a register: 64 on x86-64, 32 on i686. It is the vectorised one only
// where SSE2 is there; elsewhere it is the plain scanner under another name.
constexpr unsigned kBlockBytes = sizeof(uintptr_t) * 8;
constexpr bool kBlockScannerIsSse2 = KORVANE_HAVE_SSE2 != 0;

// atoi's white space, in the C locale whatever the process's locale is.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Converts the token [begin, end) like atoi, saturating to the int32_t range.
int32_t parse_token(const char* begin, const char* end);

// The scanners realign the stack on entry where the platform's callers may not have it aligned
// (KORVANE_ENTRY_ALIGN): the library is built to take it as 16-byte aligned inside.

// The plain byte-at-a-time definition of the behaviour. Stores the first `capacity` values in
// `slots` and returns how many it stored.
KORVANE_ENTRY_ALIGN uint32_t scan_scalar(char* text, int32_t* slots, uint32_t capacity);

// The block scanner, storing its values the same way; the same as scan_scalar on every input.
KORVANE_ENTRY_ALIGN uint32_t scan_fast(char* text, int32_t* slots, uint32_t capacity);

// Whether the summing scanner splits lists of short numbers with byte-masked stores where the
// CPU has them: in calls for many values (as the export runs it), never, or in every call.
enum class MaskedStores { kForLongCalls, kNever, kAtOnce };

// The block scanner as the export runs it: returns the sum, modulo 2^32, of the first
// `capacity` values, adding them up as they are read.
KORVANE_ENTRY_ALIGN uint32_t sum_fast(char* text, uint32_t capacity,
                                      MaskedStores masked_stores = MaskedStores::kForLongCalls);

// The same for a caller whose stack is already aligned, as the export's is once it has
// realigned it. A second realignment would also take the frame register from the scan on i686
// (under Wine, calls of 3 values 2-3% slower, of 1, 16 and 100 values 1-2%).
uint32_t sum_fast_on_aligned_stack(char* text, uint32_t capacity,
                                   MaskedStores masked_stores = MaskedStores::kForLongCalls);

}  // namespace korvane

#endif  // KORVANE_SCAN_H
