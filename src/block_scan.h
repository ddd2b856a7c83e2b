// The block scanner: the text read in aligned blocks, each classified with SSE2 into bit masks
// of its separators and unusual bytes (block_classes.h), its tokens converted in registers
// (token_conversion.h), their values added. A short text is read in windows up to its NUL
// (short_texts.h); a longer one goes through the one loop over chunks (chunk_loop.h) in runs,
// each of which takes chunks of one shape and hands the rest of the text on at the first chunk
// of another: plain chunks (run_plain_chunks.h), chunks of short numbers, which go to the SSE2
// place-value kernel (place_value_sse2.cpp), plain chunks of short numbers
// (run_short_numbers.h), chunks of numbers with white space, signs or bytes after them
// (run_numbers.h), and chunks of any shape (run_any_chunks.h), which hands each chunk to the
// kernel that this target has for its shape (choose_kernel.h, target_choices.h): the ring of
// short values (kernel_ring.h) or one by one (kernel_one_by_one.h), and on some targets goes
// into a run of long numbers (run_long_numbers.h). This file holds the order in which the runs
// take the text. All of it is templates over where the values go (sinks.h): the library
// instantiates them for its sum (block_scan.cpp), the tests also for stored slots. It does what
// the plain scanner in scalar_scan.h does, on every input.
#ifndef KORVANE_BLOCK_SCAN_H
#define KORVANE_BLOCK_SCAN_H

#include "place_value.h"
#include "platform.h"
#include "scalar_scan.h"
#include "scan.h"
#include "sinks.h"
#include "target_choices.h"

#if KORVANE_HAVE_SSE2
#include "chunk_loop.h"
#include "run_any_chunks.h"
#include "run_numbers.h"
#include "run_plain_chunks.h"
#include "run_short_numbers.h"
#include "short_texts.h"
#endif

namespace korvane {

#if KORVANE_HAVE_SSE2

namespace {

// Chunks from `text` by a tier's place-value scan (place_value.h), which hands the rest of the
// text back at the first chunks that its tier leaves to the runs. `scan` calls it directly: a
// call through a pointer to it, even a constant one, is checked by UndefinedBehaviorSanitizer's
// function check, whose handler the run-time a C host links lacks.
template <typename Scan, typename Sink>
inline ChunksEnd<Sink> by_place_value(Scan scan, char* text, Sink sink) {
  const PlaceValueEnd end = scan(text, sink.remaining);
  sink.take(static_cast<int32_t>(end.sum));
  sink.took(sink.remaining - end.remaining);
  sink.went(Road::kPlaceValue, text, end.rest);
  return {sink, end.rest};
}

// For a sum, the runs of plain chunks from `text`, then the SSE2 place-value kernel on chunks of
// short numbers, then the runs of plain chunks of short numbers, then those of chunks of numbers
// with white space, signs or bytes after them (where the target's table says so and the call
// splits with byte-masked stores, the AVX-512 kernel instead), each taking the text from where
// the one before handed it on. One call for all, so that the caller's code and registers stay as
// they were with one run (with two, the caller's registers were allocated anew, and short calls
// slowed).
template <typename Splitter, typename Sink>
__attribute__((noinline)) ChunksEnd<Sink> scan_runs(char* text, Sink sink) {
  const ChunksEnd<Sink> plain = run_chunks<PlainChunksRun>(text, sink);
  if (plain.rest == nullptr)
    return plain;
  const ChunksEnd<Sink> by_place = by_place_value(
      [](char* from, uint32_t capacity) { return place_value_scan_sse2(from, capacity); },
      plain.rest, plain.sink);
  if (by_place.rest == nullptr)
    return by_place;
  const ChunksEnd<Sink> short_numbers =
      run_chunks<ShortNumbersRun<Splitter>>(by_place.rest, by_place.sink);
#if KORVANE_HAVE_AVX512_TIER && !KORVANE_HAVE_AVX_TIERS
  if constexpr (kTarget.numbers_by_avx512_kernel && Splitter::kAvx512) {
    if (short_numbers.rest == nullptr)
      return short_numbers;
    return by_place_value(
        [](char* from, uint32_t capacity) { return place_value_scan_avx512(from, capacity); },
        short_numbers.rest, short_numbers.sink);
  }
#endif
  return run_chunks<NumbersRun<Splitter>>(short_numbers.rest, short_numbers.sink);
}

// Scans a text longer than the short texts' windows, splitting it as Splitter does: in the run
// of chunks of any shape and, for a sum, in the runs of scan_runs, each run taking the rest of
// the text from the next token where the one before handed it on.
template <typename Splitter, typename Sink>
inline void scan_chunks_into(char* text, Sink& sink) {
  char* rest = text;
  if constexpr (!Sink::kOrderMatters) {
    bool hand_over = true;
    for (;;) {
      const ChunksEnd<Sink> runs = scan_runs<Splitter>(rest, sink);
      sink = runs.sink;
      if (runs.rest == nullptr)
        return;
      // Where the run of any chunks handed over a run that turned out not to be one, it goes on to
      // the text's end.
      hand_over = hand_over && (runs.rest != rest || rest == text);
      const ChunksEnd<Sink> chunks = run_chunks<AnyChunksRun<Splitter>>(runs.rest, sink, hand_over);
      sink = chunks.sink;
      if (chunks.rest == nullptr)
        return;
      rest = chunks.rest;
    }
  }
  sink = run_chunks<AnyChunksRun<Splitter>>(text, sink, false).sink;
}

// Scans a text: a short one inline, a longer one by scan_chunks_into, with byte-masked stores
// where `use_masked_stores` says so. It is asked for a longer text alone, so that a short one
// pays for none of the test.
template <typename Sink, typename UseMaskedStores>
inline void scan_text_into(char* text, Sink& sink, UseMaskedStores use_masked_stores) {
  if (scan_short_text(text, sink))
    return;
  if (use_masked_stores()) {
    scan_chunks_into<SplitByMaskedStores>(text, sink);
  } else {
    scan_chunks_into<SplitByStores>(text, sink);
  }
}

// Whether the text is that of a call for one value which is one short number, the call hosts
// make most, read byte by byte; if so, its value is added. Only such a call tries: in others
// the try would only cost.
template <typename Sink>
inline bool scan_call_for_one_number(const char* text, Sink& sink) {
  if constexpr (kTarget.one_number_by_bytes)
    return sink.remaining == 1 && scan_one_number(text, sink);
  return false;
}

}  // namespace

#else

namespace {

template <typename Sink, typename UseMaskedStores>
void scan_text_into(char* text, Sink& sink, UseMaskedStores) {
  scan_scalar_into(text, sink);
}

template <typename Sink>
bool scan_call_for_one_number(const char*, Sink&) {
  return false;
}

}  // namespace

#endif

namespace {

// Scans the text, one number for one value or any other.
template <typename Sink, typename UseMaskedStores>
inline void scan_fast_into(char* text, Sink& sink, UseMaskedStores use_masked_stores) {
  if (text == nullptr || scan_call_for_one_number(text, sink))
    return;
  scan_text_into(text, sink, use_masked_stores);
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_BLOCK_SCAN_H
