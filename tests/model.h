// A deliberately plain model of one call, written from the rules rather than from the library's
// scanner: the text is cut into fields at every comma, non-empty fields are values.
#ifndef KORVANE_TESTS_MODEL_H
#define KORVANE_TESTS_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace korvane_test {

struct ModelCall {
  std::int32_t mean;
  std::string buffer;  // the whole buffer afterwards
  bool fails;          // the buffer cannot be had: errno becomes ENOMEM
};

// atoi's reading of one field, clamped to the int32_t range.
inline std::int32_t model_value(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && std::string(" \t\n\v\f\r").find(field[i]) != std::string::npos)
    ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+'))
    negative = field[i++] == '-';
  long long magnitude = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (field[i] - '0');
    if (magnitude > 10000000000LL)
      magnitude = 10000000000LL;  // far past either limit
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// `buffer` holds the text, its NUL, and whatever follows.
inline ModelCall model_call(const std::string& buffer, std::int32_t count) {
  if (count == 0)
    return {0, buffer, false};
  if (static_cast<std::uint32_t>(count) >= 0x40000000u)
    return {0, buffer, true};
  const std::size_t text_end = buffer.find('\0');
  std::string after = buffer;
  std::vector<std::int32_t> values;
  std::size_t field_start = 0;
  for (std::size_t pos = 0; pos <= text_end; ++pos) {
    if (pos != text_end && buffer[pos] != ',')
      continue;
    if (pos > field_start) {
      values.push_back(model_value(buffer.substr(field_start, pos - field_start)));
      if (pos != text_end)
        after[pos] = '\0';
    }
    field_start = pos + 1;
  }
  long long sum = 0;
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::uint32_t>(count); ++i) {
    sum += values[i];
  }
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
  return {wrapped / count, after, false};
}

}  // namespace korvane_test

#endif  // KORVANE_TESTS_MODEL_H
