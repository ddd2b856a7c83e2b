// A chunk's classes for the place-value kernel, for the tiers whose byte compares give byte
// vectors (SSE2, AVX2): the chunk read in parts of one register each, each class gathered into
// a general register by movemask. Included by those tiers' headers alone, inside their
// namespace, after the tier's own part operations: Part, kParts and kPartBytes, load_part,
// splat_part, zero_part, sub_parts, equal_parts, or_parts, min_parts and part_mask.

// 0xFF at each byte of `bytes` that is at most `limit`, unsigned.
inline Part at_most(Part bytes, char limit) {
  return equal_parts(min_parts(bytes, splat_part(limit)), bytes);
}

KORVANE_READS_PAST_TEXT inline Chunk read_chunk(const char* at, const Constants&) {
  Chunk chunk = {};
  chunk.in_text = ~Mask{0};
  Part bytes[kParts];
  for (unsigned part = 0; part < kParts; ++part) {
    bytes[part] = load_part(at + kPartBytes * part);
    const Part values = sub_parts(bytes[part], splat_part('0'));
    chunk.digit_values[part] = values;
    chunk.digits |= part_mask(at_most(values, 9), part);
    chunk.commas |= part_mask(equal_parts(bytes[part], splat_part(',')), part);
  }
  // A chunk of digits and commas alone, as most of a list of unsigned numbers are, has none of
  // the other classes to tell apart.
  if ((chunk.digits | chunk.commas) == ~Mask{0})
    return chunk;
  for (unsigned part = 0; part < kParts; ++part) {
    const Part spaces = or_parts(at_most(sub_parts(bytes[part], splat_part('\t')), 4),
                                 equal_parts(bytes[part], splat_part(' ')));
    chunk.minus |= part_mask(equal_parts(bytes[part], splat_part('-')), part);
    chunk.plus |= part_mask(equal_parts(bytes[part], splat_part('+')), part);
    chunk.spaces |= part_mask(spaces, part);
    chunk.nuls |= part_mask(equal_parts(bytes[part], zero_part()), part);
  }
  return chunk;
}
