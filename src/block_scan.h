// The block scanner: the text read in aligned blocks, each classified with SSE2 into bit masks
// of its separators and unusual bytes (block_classes.h), its tokens converted in registers
// (token_conversion.h), their values added. A short text is read in windows up to its NUL
// (short_texts.h); a longer one goes through loops that each take runs of chunks of one shape
// and stop at the first chunk of another, handing the rest of the text on: plain chunks
// (loop_plain_chunks.h), plain chunks of short numbers (loop_short_numbers.h), chunks of numbers
// with white space, signs or bytes after them (loop_numbers.h), and chunks of any shape
// (loop_any_chunks.h), which hands each chunk to the kernel that this target has for its shape
// (choose_kernel.h, target_choices.h): the ring of short values (kernel_ring.h), pairs
// (kernel_pairs.h), one by one (kernel_one_by_one.h), and on some targets long numbers in a loop
// of their own (loop_long_numbers.h). This file holds the order in which the loops take the
// text. All of it is templates over where the values go (sinks.h): the library instantiates
// them for its sum (block_scan.cpp), the tests also for stored slots. It does what the plain
// scanner in scalar_scan.h does, on every input.
#ifndef KORVANE_BLOCK_SCAN_H
#define KORVANE_BLOCK_SCAN_H

#include "platform.h"
#include "scalar_scan.h"
#include "scan.h"
#include "sinks.h"

#if KORVANE_HAVE_SSE2
#include "loop_any_chunks.h"
#include "loop_numbers.h"
#include "loop_plain_chunks.h"
#include "loop_short_numbers.h"
#include "short_texts.h"
#endif

namespace korvane {

#if KORVANE_HAVE_SSE2

namespace {

// For a sum, the runs of plain chunks from `text`, then those of plain chunks of short numbers,
// then those of chunks of numbers with white space, signs or bytes after them, each loop taking
// the text from where the one before stopped. One call for all, so that the caller's code and
// registers stay as they were with one loop (with two, the caller's registers were allocated
// anew, and short calls slowed).
template <typename Sink>
__attribute__((noinline)) ChunksEnd<Sink> scan_runs(char* text, Sink sink, CommaSplitter splitter) {
  const ChunksEnd<Sink> plain = scan_plain_chunks(text, sink);
  if (plain.rest == nullptr)
    return plain;
  const ChunksEnd<Sink> short_numbers = scan_short_chunks(plain.rest, plain.sink, splitter);
  return scan_number_chunks(short_numbers.rest, short_numbers.sink, splitter);
}

// Scans the text: a short one inline, a longer one in the chunk loop and, for a sum, in runs of
// plain chunks, of plain chunks of short numbers and of chunks of numbers with white space,
// signs or bytes after them, each loop taking the rest of the text from the next token where the
// one before stopped. Whether the ring roads split with byte-masked stores is asked of
// `use_masked_stores` for a longer text alone, so that a short one pays for none of the test.
template <typename Sink, typename UseMaskedStores>
inline void scan_fast_into(char* text, Sink& sink, UseMaskedStores use_masked_stores) {
  if (text == nullptr || scan_short_text(text, sink))
    return;
  const CommaSplitter splitter(use_masked_stores());
  char* rest = text;
  if constexpr (!Sink::kOrderMatters) {
    bool hand_over = true;
    for (;;) {
      const ChunksEnd<Sink> runs = scan_runs(rest, sink, splitter);
      sink = runs.sink;
      if (runs.rest == nullptr)
        return;
      // Where the chunk loop handed over a run that turned out not to be one, it goes on to
      // the text's end.
      hand_over = hand_over && (runs.rest != rest || rest == text);
      const ChunksEnd<Sink> chunks = scan_chunks(runs.rest, sink, splitter, hand_over);
      sink = chunks.sink;
      if (chunks.rest == nullptr)
        return;
      rest = chunks.rest;
    }
  }
  sink = scan_chunks(text, sink, splitter, false).sink;
}

}  // namespace

#else

namespace {

template <typename Sink, typename UseMaskedStores>
void scan_fast_into(char* text, Sink& sink, UseMaskedStores) {
  scan_scalar_into(text, sink);
}

}  // namespace

#endif

}  // namespace korvane

#endif  // KORVANE_BLOCK_SCAN_H
