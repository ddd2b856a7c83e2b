// The place-value kernel, written once over a tier's primitives and included by each tier's
// file (place_value_avx2.cpp, place_value_avx512.cpp) inside that tier's namespace, after the
// tier's primitives (tier_*.h): Mask and kChunkBits, Constants and make_constants, Chunk and
// read_chunk, Sums with zero_sums, add_places and total, compare_with_limit, store_nuls,
// count_bits and leave_mask_registers, and KORVANE_TAKE_CHUNK_INLINE, how a chunk's step is
// inlined. No include guard: one copy per tier.
//
// A chunk is read once into masks of its digits, commas, signs and white space. From them, in
// general registers and for the whole chunk at once: where each token's number begins (past
// its white space), which digits are the number's (the run of digits at that beginning, after
// at most one sign; digits anywhere else in a token are not), which of those are a negative
// number's, and each digit's place (how many digits follow it in its run, looking into the
// next chunk). The tier then adds each digit times ±10^place into vector sums. What carries
// from one chunk to the next is one bit of each mask (Carry). Numbers of ten digits are added
// by place too and compared with 2147483648 for atoi's saturation; a number of eleven digits
// or more saturates at once, and is converted on its own only where it starts with 0.

// What the last byte of a chunk tells the next chunk.
struct Carry {
  Mask comma = 1;     // it was a comma, or the text starts with the next byte
  Mask space = 0;     // it was white space before a token's number
  Mask sign = 0;      // it was a sign that begins a token's number
  Mask minus = 0;     // that sign was '-'
  Mask counted = 0;   // it was a digit of a number being added
  Mask negative = 0;  // of a negative number
};

struct Scan {
  Sums sums;
  uint32_t converted;  // what the numbers converted on their own add, modulo 2^32
  uint32_t remaining;  // values still to be taken
  Carry carry;
};

constexpr unsigned kTopBit = kChunkBits - 1;
constexpr unsigned kLongDigits = 10;  // a run this long may need saturation

inline Mask top_bit(Mask bits) {
  return bits >> kTopBit;
}

// The bytes after those of `bits`, with the carried bit coming in at the first byte.
inline Mask after(Mask bits, Mask carried) {
  return (bits << 1) | carried;
}

// The chunk's digits that have a digit `k` bytes later, the next chunk's digits coming in.
inline Mask digit_ahead(Mask digits, Mask next_digits, unsigned k) {
  return (digits >> k) | (next_digits << (kChunkBits - k));
}

// Cuts every class at the text's NUL, so that nothing at or past it counts; whether the chunk
// holds the NUL.
inline bool cut_at_nul(Chunk& chunk) {
  if (chunk.nuls == 0)
    return false;
  const Mask in_text = (chunk.nuls & (0 - chunk.nuls)) - 1;
  chunk.in_text = in_text;
  chunk.digits &= in_text;
  chunk.commas &= in_text;
  chunk.minus &= in_text;
  chunk.plus &= in_text;
  chunk.spaces &= in_text;
  return true;
}

// The value of a number of eleven digits or more that starts with 0, as atoi gives it.
__attribute__((noinline, cold)) inline uint32_t long_number_value(const char* first_digit,
                                                                  bool negative) {
  const char* end = first_digit;
  while (is_digit(*end))
    ++end;
  return static_cast<uint32_t>(parse_token(negative ? first_digit - 1 : first_digit, end));
}

// What to add to the place sums for a number of ten digits from `first_digit`, which they
// added modulo 2^32: nothing where it is below 2^31, else the difference from its saturated
// value. Ten digits compare as their numbers do, first byte first: as a big-endian word of
// eight bytes and one of two, with no branch on any digit.
inline uint32_t ten_digit_correction(const char* first_digit, bool negative) {
  constexpr uint64_t kHead = 0x3231343734383336;  // "21474836", the digits of 2^31 ...
  constexpr uint32_t kTail = 0x3438;              // ... and "48"
  uint64_t head;
  __builtin_memcpy(&head, first_digit, sizeof head);
  head = __builtin_bswap64(head);
  const uint32_t tail = static_cast<uint32_t>(static_cast<unsigned char>(first_digit[8])) << 8 |
                        static_cast<unsigned char>(first_digit[9]);
  // One test of the whole order, which lists within int32_t always pass: tested piece by piece,
  // the first digits' order would be a branch as hard to foretell as the digits.
  const bool below = (head < kHead) | ((head == kHead) & (tail < kTail));
  if (below)
    return 0;
  uint64_t magnitude = 0;
  for (unsigned i = 0; i < kLongDigits; ++i)
    magnitude = magnitude * 10 + static_cast<uint32_t>(first_digit[i] - '0');
  const uint32_t added =
      negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
  const uint32_t saturated = negative ? 0x80000000u : 0x7FFFFFFFu;
  return saturated - added;
}

// Takes one chunk at `at`: adds its numbers' digits, converts what the places cannot add,
// counts its tokens against the values still taken, and splits it at the commas that end
// tokens. `next_digits` are the next chunk's digits (none past the NUL); `whole` says that
// every byte of the chunk is the text's. Only the bytes of `kept` are taken, where the scan
// hands the rest of the text on from a token that starts in the chunk: its bytes from there on
// are neither added, counted nor split, and nothing carries.
KORVANE_TAKE_CHUNK_INLINE void take_chunk(Scan& scan, char* at, const Chunk& chunk,
                                          Mask next_digits, bool whole, const Constants& constants,
                                          Mask kept = ~Mask{0}) {
  leave_mask_registers();
  Carry& carry = scan.carry;
  const Mask digits = chunk.digits;
  const Mask commas = chunk.commas;
  const Mask spaces = chunk.spaces;

  // Tokens start after a comma; their numbers after the white space that leads them, which
  // the carry of the addition runs through.
  const Mask token_starts = after(commas, carry.comma);
  Mask number_starts = token_starts;
  Mask space_carry = 0;
  if ((spaces | carry.space) != 0) {
    const Mask past_spaces = spaces + (token_starts & spaces) + carry.space;
    number_starts = (token_starts | past_spaces) & ~spaces;
    space_carry = top_bit(spaces & ~past_spaces);
  }
  // The digits of each number: the run of digits at its start or right after its sign, again
  // by the carry of an addition through the run. Lists with no sign skip the signs' part.
  Mask run_starts = number_starts & digits;
  Mask negative = 0;
  Mask sign_carry = 0;
  Mask minus_carry = 0;
  if ((chunk.minus | chunk.plus | carry.sign | carry.negative) != 0) {
    const Mask signs = number_starts & (chunk.minus | chunk.plus);
    const Mask minus_signs = number_starts & chunk.minus;
    run_starts |= after(signs, carry.sign) & digits;
    const Mask negative_starts = after(minus_signs, carry.minus) & digits;
    negative = digits & ~(digits + negative_starts + carry.negative);
    sign_carry = top_bit(signs);
    minus_carry = top_bit(minus_signs);
  }
  Mask counted = digits & ~(digits + run_starts + carry.counted) & kept;
  negative &= kept;

  // The values this call takes: the tokens from the first one past them are cut off.
  const Mask tokens = token_starts & ~commas & chunk.in_text & kept;
  const uint32_t token_count = count_bits(tokens);
  if (token_count > scan.remaining) {
    Mask untaken = tokens;
    for (uint32_t taken = 0; taken < scan.remaining; ++taken)
      untaken &= untaken - 1;
    const Mask before_untaken = (untaken & (0 - untaken)) - 1;
    counted &= before_untaken;
    negative &= before_untaken;
    scan.remaining = 0;
    // The chunk's last byte is an untaken token's: nothing of it carries.
    space_carry = 0;
    sign_carry = 0;
    minus_carry = 0;
  } else {
    scan.remaining -= token_count;
  }

  // The counted digits followed by k digits or more, for k up to ten, read as each digit's
  // place (0 to 9) in four bits: the masks are nested, so their parities count. Most chunks
  // stop early, where no digit has k digits after it.
  Places places = {};
  Mask at_least_3 = 0;
  Mask at_least_6 = 0;
  Mask at_least_9 = 0;
  Mask at_least_10 = 0;
  Mask at_least = counted;
  // Unrolled, so that each step's place bits and shift are constants.
#if defined(__clang__)
#pragma clang loop unroll(full)
#else
#pragma GCC unroll 10
#endif
  for (unsigned k = 1; k <= kLongDigits; ++k) {
    at_least &= digit_ahead(digits, next_digits, k);
    if (at_least == 0)
      break;
    if (k < kLongDigits)
      places.bit0 ^= at_least;
    if (k % 2 == 0 && k < kLongDigits)
      places.bit1 ^= at_least;
    if (k % 4 == 0)
      places.bit2 ^= at_least;
    if (k == 8)
      places.bit3 = at_least;
    if (k < kLongDigits)
      note_depth(places, k, at_least);
    if (k == 3)
      at_least_3 = at_least;
    if (k == 6)
      at_least_6 = at_least;
    if (k == 9)
      at_least_9 = at_least;
    if (k == kLongDigits)
      at_least_10 = at_least;
  }

  if (at_least_9 != 0) {
    // A number of eleven digits or more starts in this chunk (a longer one carried in would
    // have been seen in the chunk before): converted on its own, its digits not added by place.
    if (at_least_10 != 0) {
      const Mask long_starts = at_least_10 & ~after(counted, carry.counted);
      const Mask long_digits = counted & ~(counted + long_starts);
      // One that does not start with 0 has eleven significant digits or more, and saturates.
      for (Mask rest = long_starts; rest != 0; rest &= rest - 1) {
        const unsigned index = static_cast<unsigned>(count_trailing_zeros(rest));
        const bool minus = ((negative >> index) & 1) != 0;
        if (at[index] != '0')
          scan.converted += minus ? 0x80000000u : 0x7FFFFFFFu;
        else
          scan.converted += long_number_value(at + index, minus);
      }
      counted &= ~long_digits;
      negative &= ~long_digits;
      places.bit0 &= counted;
      places.bit1 &= counted;
      places.bit2 &= counted;
      places.bit3 &= counted;
      keep_depths_of(places, counted);
      at_least_9 &= counted;
    }
    if (at_least_9 != 0) {
      // Ten-digit numbers, which may reach 2^31. The last one the chunk holds, which may run on
      // into the next chunk, is checked on its own; the others are compared with 2147483648 at
      // once, each digit with that number's digit in its place (a number reaches it where its
      // first differing digit is greater, or none differs), and checked on their own only where
      // one may reach it. No branch here depends on the digits of lists within int32_t.
      const unsigned last_index = highest_set_bit(at_least_9);
      const Mask last_lead = Mask{1} << last_index;
      scan.converted += ten_digit_correction(at + last_index, (negative & last_lead) != 0);
      const Mask compared = at_least_9 & ~last_lead;
      const Mask compared_digits = counted & ~(counted + compared) & (last_lead - 1);
      places.counted = compared_digits;
      const LimitOrder order = compare_with_limit(chunk, places, constants);
      const Mask equal = compared_digits & ~(order.above | order.below);
      const Mask first_differing_or_past = equal + compared;
      if ((first_differing_or_past & order.above) != 0 ||
          (first_differing_or_past & ~compared_digits) != 0) {
        for (Mask rest = compared; rest != 0; rest &= rest - 1) {
          const unsigned index = static_cast<unsigned>(count_trailing_zeros(rest));
          scan.converted += ten_digit_correction(at + index, ((negative >> index) & 1) != 0);
        }
      }
    }
  }

  leave_mask_registers();
  if (counted != 0) {
    places.counted = counted;
    note_depth(places, 0, counted);
    places.negative = negative;
    places.groups = at_least_9 ? 4 : at_least_6 ? 3 : at_least_3 ? 2 : 1;
    add_places(scan.sums, chunk, places, constants);
  }

  const Mask token_ends = commas & ~token_starts & kept;
  if (token_ends != 0)
    store_nuls(at, chunk, token_ends, whole, constants);

  carry.comma = top_bit(commas);
  carry.space = space_carry;
  carry.sign = sign_carry;
  carry.minus = minus_carry;
  carry.counted = top_bit(counted);
  carry.negative = top_bit(negative);
}

// Past the values the call takes: the rest of the text only split, from the chunk at `at`.
inline void split_rest(char* at, Chunk chunk, bool last, Mask comma_before,
                       const Constants& constants) {
  for (;;) {
    const Mask token_ends = chunk.commas & ~after(chunk.commas, comma_before);
    if (token_ends != 0)
      store_nuls(at, chunk, token_ends, !last, constants);
    if (last)
      return;
    comma_before = top_bit(chunk.commas);
    at += kChunkBits;
    chunk = read_chunk(at, constants);
    last = cut_at_nul(chunk);
  }
}

// Whether the scan hands a chunk on to another scanner, one quicker on chunks of its shape,
// looking at the bytes `within` alone: a tier's own choice (place_value_avx2.cpp's
// LongPlainNumbers, place_value_sse2.cpp's OtherThanShortNumbers); this one hands on none.
struct NoHandOver {
  static constexpr bool kHandsOn = false;
  static constexpr bool kFromTheStart = false;
  static bool hands_on(const Chunk&, Mask) { return false; }
};

// The sum, modulo 2^32, of the first `capacity` values of `text`, which is split in place.
// The text is read in aligned chunks, which never cross a page: the bytes of the first one
// before the text count as commas, and nothing at or past the NUL counts. Where `HandOver`
// hands chunks on, the scan stops at the first token that starts in the second of two such
// chunks in a row, having taken the text before it (PlaceValueEnd, place_value.h).
template <typename HandOver>
inline PlaceValueEnd place_value_scan(char* text, uint32_t capacity) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(text) % kChunkBits;
  char* at = text - offset;
  const Constants constants = make_constants();
  Chunk chunk = read_chunk(at, constants);
  const Mask before_text = (Mask{1} << offset) - 1;
  chunk.nuls &= ~before_text;
  bool last = cut_at_nul(chunk);
  chunk.in_text &= ~before_text;
  chunk.commas |= before_text;
  chunk.digits &= ~before_text;
  chunk.minus &= ~before_text;
  chunk.plus &= ~before_text;
  chunk.spaces &= ~before_text;

  Scan scan = {zero_sums(), 0, capacity, Carry{}};
  bool whole = offset == 0;
  // Where the scanner before this one takes none of the chunks this one hands on, a text that
  // starts in such a chunk goes on at once, from its start. Elsewhere the first chunk is never
  // handed on: the scanner it went to handed the text here.
  if constexpr (HandOver::kFromTheStart) {
    if (capacity >= kChunkBits / 2 && HandOver::hands_on(chunk, ~before_text))
      return {0, capacity, text};
  }
  bool hand_on_before = false;
  for (;;) {
    Chunk next = {};
    bool next_last = false;
    if (!last) {
      next = read_chunk(at + kChunkBits, constants);
      next_last = cut_at_nul(next);
    }
    if constexpr (HandOver::kHandsOn) {
      // Only where the other scanner has room for every token of a chunk, so that it takes
      // the chunks it is given rather than hand them straight back.
      const bool hand_on =
          !last && scan.remaining >= kChunkBits / 2 && HandOver::hands_on(chunk, ~Mask{0});
      const Mask tokens = after(chunk.commas, scan.carry.comma) & ~chunk.commas;
      if (hand_on && hand_on_before && tokens != 0) {
        // The chunk's bytes before the first token that starts in it, a step of its own, so
        // that every other chunk's takes all its bytes with no test.
        const Mask first_token = tokens & (0 - tokens);
        take_chunk(scan, at, chunk, next.digits, whole, constants, first_token - 1);
        return {total(scan.sums) + scan.converted, scan.remaining,
                at + count_trailing_zeros(first_token)};
      }
      hand_on_before = hand_on;
    }
    take_chunk(scan, at, chunk, next.digits, whole && !last, constants);
    if (last)
      break;
    at += kChunkBits;
    chunk = next;
    last = next_last;
    whole = true;
    // Past the values taken, once the last token taken has ended.
    const Carry& carry = scan.carry;
    if (scan.remaining == 0 && (carry.space | carry.sign | carry.counted) == 0) {
      split_rest(at, chunk, last, carry.comma, constants);
      break;
    }
  }
  return {total(scan.sums) + scan.converted, scan.remaining, nullptr};
}

inline uint32_t place_value_sum(char* text, uint32_t capacity) {
  return place_value_scan<NoHandOver>(text, capacity).sum;
}

#undef KORVANE_TAKE_CHUNK_INLINE
