// The tests and the fuzzer must exercise the block scanner that ships on their target: the SSE2
// one, with the block width intended there. A build that would silently test the plain
// fallback, or another width, does not compile.
#ifndef KORVANE_TESTS_SCANNER_BUILD_H
#define KORVANE_TESTS_SCANNER_BUILD_H

#include "scan.h"

#if defined(__x86_64__) || defined(_M_X64)
#define KORVANE_TEST_INTENDED_BLOCK_BYTES 64
#elif defined(__i386__) || defined(_M_IX86)
#define KORVANE_TEST_INTENDED_BLOCK_BYTES 32
#else
#error "no block width is intended for this target; add it here"
#endif

static_assert(korvane::kBlockScannerIsSse2,
              "the block scanner under test is the plain fallback: build with -msse2");
static_assert(korvane::kBlockBytes == KORVANE_TEST_INTENDED_BLOCK_BYTES,
              "the block scanner under test does not use this target's block width");

#endif  // KORVANE_TESTS_SCANNER_BUILD_H
