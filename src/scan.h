// What the scanners share: the block width, the conversion of one token by atoi's rules
// (scan.cpp), and the entry of the block scanner as the export runs it (block_scan.cpp). The
// scanners split `text` in place (every comma that ends a token becomes NUL) and take the first
// `capacity` values; the plain one (scalar_scan.h) and the block one differ only in speed.
#ifndef KORVANE_SCAN_H
#define KORVANE_SCAN_H

#include <stdint.h>

#include "byte_classes.h"
#include "platform.h"

namespace korvane {

// The block scanner reads aligned blocks of as many bytes as a machine word has bits, so that
// one bit per byte fits a register: 64 on x86-64, 32 on i686. It is the vectorised one only
// where SSE2 is there; elsewhere it is the plain scanner under another name.
constexpr unsigned kBlockBytes = sizeof(uintptr_t) * 8;
constexpr bool kBlockScannerIsSse2 = KORVANE_HAVE_SSE2 != 0;

// Converts the token [begin, end) like atoi, saturating to the int32_t range.
int32_t parse_token(const char* begin, const char* end);

// The block scanner as the export runs it, for a caller whose stack is aligned as the export's
// is once it has realigned it (KORVANE_ENTRY_ALIGN; a second realignment would also take the
// frame register from the scan on i686): returns the sum, modulo 2^32, of the first `capacity`
// values, adding them up as they are read.
// `widest` is the widest vector tier the caller lets the call use (the export: any); the call
// uses no tier the system does not say the CPU has.
uint32_t sum_fast_on_aligned_stack(char* text, uint32_t capacity, Tier widest);

}  // namespace korvane

#endif  // KORVANE_SCAN_H
