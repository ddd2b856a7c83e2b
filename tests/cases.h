// The behaviour table: each case is a whole buffer before and after one call, so that a stray
// write anywhere, past the text's NUL included, shows up.
#ifndef KORVANE_TESTS_CASES_H
#define KORVANE_TESTS_CASES_H

#include <cstdint>
#include <string>
#include <vector>

namespace korvane_test {

// A byte string literal that may hold NULs.
#define KORVANE_BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Rows of data drive one parameterised test, which copies a row's `before` into a writable buffer,
// makes a single call with `count`, and compares the returned mean and every byte of the buffer
// with the row. The table is built once and handed out by reference, so a new case needs a new row
// and no new test code. Rows are filled by position, and `count` and `mean` have the same type, so
// swapping the two still compiles. The test also expects errno to stay 0, so counts that fail with
// ENOMEM cannot be rows here.
struct BehaviourCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // The terminating NUL has to be spelled out as \0 in the literal, because KORVANE_BYTES drops
  // the one the compiler adds: "5\0" gives two bytes, '5' and NUL. Without it the buffer passed to
  // the call would have no end mark.
  std::string before;  // the text, its NUL, then bytes that must stay as they are
  // Both the number of leading values added and the divisor, whatever the text holds. "6" with 3
  // gives 6 / 3 = 2, the missing values counting as zero; "1,2,3,4" with 2 gives 3 / 2 = 1, though
  // all four values are still split.
  std::int32_t count;
  // The sum wraps to 32 bits before the division, which truncates toward zero: 2147483647 + 1
  // wraps to -2147483648, and half of that is -1073741824; -1 and -2 add up to -3, whose half is
  // given as -1.
  std::int32_t mean;
  // Must be as long as `before`, since the call changes bytes in place and the buffer never
  // changes size. Only the comma that ends a value turns into NUL, and commas in front of a value
  // stay: ",,4,,6," becomes ",,4", NUL, ",6", NUL, NUL.
  std::string after;  // the whole buffer after the call
};

// Being inline, it gives every source file that includes the header the same single table.
inline const std::vector<BehaviourCase>& behaviour_cases() {
  // Built on the first call, so it depends on no order of initialisation between source files.
  // Expected buffers are written as separate literals because an escape swallows the digits after
  // it: "\0" directly followed by 20 would be read as the one octal escape \020, and "\xa0"
  // followed by 9 as a longer hex escape. Pieces are joined only after their escapes are read.
  static const std::vector<BehaviourCase> cases = {
      {"count_zero_leaves_text", KORVANE_BYTES("1,2,3\0"), 0, 0, KORVANE_BYTES("1,2,3\0")},
      {"single_value", KORVANE_BYTES("5\0"), 1, 5, KORVANE_BYTES("5\0")},
      {"three_values_split", KORVANE_BYTES("10,20,30\0"), 3, 20,
       KORVANE_BYTES("10\0"
                     "20\0"
                     "30\0")},
      {"seven_eight_nine", KORVANE_BYTES("7,8,9\0"), 3, 8,
       KORVANE_BYTES("7\0"
                     "8\0"
                     "9\0")},
      {"truncates_positive", KORVANE_BYTES("1,2\0"), 2, 1,
       KORVANE_BYTES("1\0"
                     "2\0")},
      {"truncates_toward_zero", KORVANE_BYTES("-1,-2\0"), 2, -1,
       KORVANE_BYTES("-1\0"
                     "-2\0")},
      {"empty_fields_keep_their_commas", KORVANE_BYTES(",,4,,6,\0"), 2, 5,
       KORVANE_BYTES(",,4\0"
                     ",6\0\0")},
      {"decimals_stop_at_the_point", KORVANE_BYTES("8.9,7.1\0"), 2, 7,
       KORVANE_BYTES("8.9\0"
                     "7.1\0")},
      {"space_and_plus", KORVANE_BYTES(" 3, +5\0"), 2, 4,
       KORVANE_BYTES(" 3\0"
                     " +5\0")},
      {"no_digits_is_zero", KORVANE_BYTES("abc,6\0"), 2, 3,
       KORVANE_BYTES("abc\0"
                     "6\0")},
      {"extra_values_split_not_added", KORVANE_BYTES("1,2,3,4\0"), 2, 1,
       KORVANE_BYTES("1\0"
                     "2\0"
                     "3\0"
                     "4\0")},
      {"semicolons_do_not_separate", KORVANE_BYTES("1;2;3\0"), 1, 1, KORVANE_BYTES("1;2;3\0")},
      {"sum_wraps", KORVANE_BYTES("2147483647,1\0"), 2, -1073741824,
       KORVANE_BYTES("2147483647\0"
                     "1\0")},
      {"sum_wraps_twice", KORVANE_BYTES("2147483647,2147483647\0"), 2, -1,
       KORVANE_BYTES("2147483647\0"
                     "2147483647\0")},
      {"empty_text_counts_zero", KORVANE_BYTES("\0"), 3, 0, KORVANE_BYTES("\0")},
      {"commas_alone_count_zero", KORVANE_BYTES(",,,\0"), 2, 0, KORVANE_BYTES(",,,\0")},
      {"missing_values_count_zero", KORVANE_BYTES("6\0"), 3, 2, KORVANE_BYTES("6\0")},
      {"missing_values_negative", KORVANE_BYTES("-7,\0"), 2, -3, KORVANE_BYTES("-7\0\0")},
      {"trailing_comma", KORVANE_BYTES("4,\0"), 1, 4, KORVANE_BYTES("4\0\0")},
      {"bytes_after_nul_untouched", KORVANE_BYTES("1,2\0,3,4\0"), 2, 1,
       KORVANE_BYTES("1\0"
                     "2\0"
                     ",3,4\0")},
      {"junk_takes_its_slot", KORVANE_BYTES("1,x,3\0"), 3, 1,
       KORVANE_BYTES("1\0"
                     "x\0"
                     "3\0")},
      {"trailing_junk_ignored", KORVANE_BYTES("12abc,0\0"), 2, 6,
       KORVANE_BYTES("12abc\0"
                     "0\0")},
      {"all_six_spaces", KORVANE_BYTES("\t\n\v\f\r 9\0"), 1, 9, KORVANE_BYTES("\t\n\v\f\r 9\0")},
      {"spaces_alone_are_zero", KORVANE_BYTES("   ,8\0"), 2, 4,
       KORVANE_BYTES("   \0"
                     "8\0")},
      {"space_after_sign_is_zero", KORVANE_BYTES("- 5,4\0"), 2, 2,
       KORVANE_BYTES("- 5\0"
                     "4\0")},
      {"two_signs_are_zero", KORVANE_BYTES("+-5,--5,4\0"), 3, 1,
       KORVANE_BYTES("+-5\0"
                     "--5\0"
                     "4\0")},
      {"sign_alone_is_zero", KORVANE_BYTES("-,+,9\0"), 3, 3,
       KORVANE_BYTES("-\0"
                     "+\0"
                     "9\0")},
      {"space_inside_stops", KORVANE_BYTES("1 2,3\0"), 2, 2,
       KORVANE_BYTES("1 2\0"
                     "3\0")},
      {"high_bytes_are_not_space",
       KORVANE_BYTES("\xa0"
                     "9,\x85"
                     "5,6\0"),
       3, 2,
       KORVANE_BYTES("\xa0"
                     "9\0"
                     "\x85"
                     "5\0"
                     "6\0")},
      {"high_bytes_are_not_digits", KORVANE_BYTES("1\xb2,\xff,4\0"), 3, 1,
       KORVANE_BYTES("1\xb2\0"
                     "\xff\0"
                     "4\0")},
      {"int32_max_exact", KORVANE_BYTES("2147483647\0"), 1, INT32_MAX,
       KORVANE_BYTES("2147483647\0")},
      {"int32_min_exact", KORVANE_BYTES("-2147483648\0"), 1, INT32_MIN,
       KORVANE_BYTES("-2147483648\0")},
      {"above_range_saturates", KORVANE_BYTES("2147483648\0"), 1, INT32_MAX,
       KORVANE_BYTES("2147483648\0")},
      {"below_range_saturates", KORVANE_BYTES("-2147483649\0"), 1, INT32_MIN,
       KORVANE_BYTES("-2147483649\0")},
      {"huge_saturates", KORVANE_BYTES("+99999999999999999999999,1\0"), 1, INT32_MAX,
       KORVANE_BYTES("+99999999999999999999999\0"
                     "1\0")},
      {"huge_negative_saturates", KORVANE_BYTES("-99999999999999999999999\0"), 1, INT32_MIN,
       KORVANE_BYTES("-99999999999999999999999\0")},
      {"leading_zeros_never_overflow", KORVANE_BYTES("00000000000000000000000000000000000000007\0"),
       1, 7, KORVANE_BYTES("00000000000000000000000000000000000000007\0")},
      {"leading_zeros_then_min", KORVANE_BYTES("-000000000002147483648\0"), 1, INT32_MIN,
       KORVANE_BYTES("-000000000002147483648\0")},
      // Runs of 17 to 32 digits: the value of the last 16 where all before them are zeros.
      {"thirty_one_digits_of_zeros_and_42", KORVANE_BYTES("0000000000000000000000000000042\0"), 1,
       42, KORVANE_BYTES("0000000000000000000000000000042\0")},
      {"digit_right_before_the_last_sixteen_saturates", KORVANE_BYTES("-00010000000000000007\0"), 1,
       INT32_MIN, KORVANE_BYTES("-00010000000000000007\0")},
      {"nineteen_digit_timestamps_saturate",
       KORVANE_BYTES("-1735084800000000000,0000000000000000005\0"), 2, -1073741821,
       KORVANE_BYTES("-1735084800000000000\0"
                     "0000000000000000005\0")},
      {"nine_and_ten_digits", KORVANE_BYTES("123456789,1000000000\0"), 2, 561728394,
       KORVANE_BYTES("123456789\0"
                     "1000000000\0")},
      {"eight_digits", KORVANE_BYTES("12345678,-87654321\0"), 2, -37654321,
       KORVANE_BYTES("12345678\0"
                     "-87654321\0")},
      {"mean_of_min_and_min", KORVANE_BYTES("-2147483648,-2147483648\0"), 2, 0,
       KORVANE_BYTES("-2147483648\0"
                     "-2147483648\0")},
      {"long_list_spans_blocks",
       KORVANE_BYTES("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25\0"), 25, 13,
       KORVANE_BYTES("1\0"
                     "2\0"
                     "3\0"
                     "4\0"
                     "5\0"
                     "6\0"
                     "7\0"
                     "8\0"
                     "9\0"
                     "10\0"
                     "11\0"
                     "12\0"
                     "13\0"
                     "14\0"
                     "15\0"
                     "16\0"
                     "17\0"
                     "18\0"
                     "19\0"
                     "20\0"
                     "21\0"
                     "22\0"
                     "23\0"
                     "24\0"
                     "25\0")},
      {"comma_runs_across_blocks", KORVANE_BYTES(",,,,,,,,,,,,,,,,,,,,3,,,,,,,,,,,,,,,,,,5\0"), 2,
       4,
       KORVANE_BYTES(",,,,,,,,,,,,,,,,,,,,3\0"
                     ",,,,,,,,,,,,,,,,,5\0")},
  };
  // The static table outlives the call, so the reference stays valid for as long as tests run.
  return cases;
}

}  // namespace korvane_test

#endif  // KORVANE_TESTS_CASES_H
