// The one loop over a text's chunks. A run takes the chunks of its shape and hands the text on
// at the first that is not; what differs between runs (which classes a chunk is read for, what
// shape the run takes, how its tokens are added, what it carries from chunk to chunk) is the
// run's own, in a file of its own (run_*.h).
#ifndef KORVANE_CHUNK_LOOP_H
#define KORVANE_CHUNK_LOOP_H

#include "chunk_tokens.h"
#include "short_value_ring.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// What a run did at the chunk it stood at.
enum class ChunkStep {
  kGoOn,       // took its tokens, and stands at the next chunk
  kHandOn,     // leaves the text from `token` (a token's first byte) to the next run
  kTextEnded,  // took the text's last token
};

// Runs `run` from the chunk where `walk` stands until it hands the text on or the text ends.
// `run.take(walk, token, sink)` reads the chunk, takes its tokens where the chunk is of the
// run's shape and moves `walk` on, `token` being the byte after the last separator. Each run's
// take is always inlined: inlined late, as GCC chose to, its code came out slower than the
// same body written as the loop's own.
template <typename Run, typename Sink>
inline ChunkStep take_chunks(Run& run, ChunkWalk& walk, const char*& token, Sink& sink) {
  for (;;) {
    const ChunkStep step = run.take(walk, token, sink);
    if (step != ChunkStep::kGoOn)
      return step;
  }
}

// A run made from `settings`, and given `ring` where it keeps a ring of short values
// (Run::kKeepsRing). The ring lives beside the run rather than in it: the kernels take its
// address, and with it inside, the compiler kept the whole of the run's state in memory rather
// than in registers.
template <typename Run, typename... Settings>
inline Run make_run(ShortValueRing& ring, Settings... settings) {
  if constexpr (Run::kKeepsRing) {
    return Run(ring, settings...);
  } else {
    static_cast<void>(ring);
    return Run{settings...};
  }
}

// A `Run` made from `settings`, from `text`, a token's first byte, for the first values the
// sink still takes; what it adds up over all its chunks goes to the sink at the end
// (`run.end`). Kept out of line, so that short texts pay for none of its set-up or registers;
// the sink goes in and comes back by value, so that the caller's stays in registers rather than
// in memory whose address escapes. The run is made here, not handed in: its vectors are not
// passed by value where the stack may be unaligned.
template <typename Run, typename Sink, typename... Settings>
__attribute__((noinline)) ChunksEnd<Sink> run_chunks(char* text, Sink sink, Settings... settings) {
  ShortValueRing ring;
  Run run = make_run<Run>(ring, settings...);
  ChunkWalk walk = walk_from(text);
  const char* token = text;
  // A local copy stays in registers; on i686 the argument is in memory.
  Sink values = sink;
  const ChunkStep step = take_chunks(run, walk, token, values);
  run.end(values);
  // The caller's text, which it may write.
  return {values, step == ChunkStep::kTextEnded ? nullptr : const_cast<char*>(token)};
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_CHUNK_LOOP_H
