// Times the library against the tuned scalar loop on lists of shapes the benchmark's workloads do
// not name: every mix of a range of values, a sign, white space before the number, bytes after
// it and empty fields, and a few shapes written by hand. Each list holds 200,000 values; the two
// contenders take turns on fresh copies, and the best of the rounds counts for each. Prints
// nanoseconds per byte of both and tuned/ours, then the geometric mean and the slowest shapes.
//
// Arguments, all optional: the seconds to spend on each shape (0.2), a ratio below which alone
// shapes are listed (all are listed without it), and a text that the shapes run must contain.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "workloads.h"

namespace {

using korvane_bench::Batch;
using korvane_bench::Workload;

constexpr std::int32_t kValues = 200000;

struct Shape {
  std::string name;
  std::string text;  // with its NUL
};

// How each number of a list is written: white space before it, a sign ('-' on half the
// numbers, '+' on all, or none), digits before its own (leading zeros, say), bytes after it.
struct Form {
  const char* lead;
  char sign;
  const char* head;
  const char* tail;
};

void write_number(std::string& text, std::mt19937& random, std::int64_t value, const Form& form) {
  text += form.lead;
  if (form.sign == '+' || (form.sign == '-' && random() % 2 != 0))
    text += form.sign;
  text += form.head;
  text += std::to_string(value);
  text += form.tail;
}

// The bytes of a name as C writes them, so that control and high bytes keep the table's columns.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\t' || byte == '\r' || byte == '\n') {
      text += byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : "\\n";
    } else if (code >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", code);
      text += hex;
    } else {
      text += byte;
    }
  }
  return text;
}

// A list of kValues numbers from 0 to `high` written in `form`, a quarter of the fields empty
// with `empty_fields`. Named after a number written so.
Shape make_shape(const char* range, std::int64_t high, const Form& form, bool empty_fields) {
  const std::string sign(form.sign != '\0' ? 1 : 0, form.sign);
  const std::string name =
      std::string(range) + " \"" + escaped(form.lead + sign + form.head + "7" + form.tail) + "\"" +
      (form.sign == '-' ? " (half)" : "") + (empty_fields ? ", 1/4 empty" : "");
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(name)));
  std::uniform_int_distribution<std::int64_t> value(0, high);
  std::string text;
  for (std::int32_t i = 0; i < kValues; ++i) {
    if (i != 0)
      text += ',';
    if (!empty_fields || random() % 4 != 0)
      write_number(text, random, value(random), form);
  }
  return {name, text + '\0'};
}

// Every mix of a range, a sign, white space before and bytes after, with and without empty
// fields; then shapes written by hand that the mixes leave out.
std::vector<Shape> shapes() {
  const std::pair<std::int64_t, const char*> ranges[] = {
      {9, "0..9"}, {99, "0..99"}, {9999, "0..9999"}, {1000000, "0..1e6"}, {2000000000, "0..2e9"}};
  std::vector<Shape> all;
  for (const auto& range : ranges) {
    for (const char sign : {'\0', '-', '+'}) {
      for (const char* lead : {"", " "}) {
        for (const char* tail : {"", " ", ".5"}) {
          for (const bool empty_fields : {false, true})
            all.push_back(
                make_shape(range.second, range.first, {lead, sign, "", tail}, empty_fields));
        }
      }
    }
  }
  const Form by_hand[] = {{"\t", '-', "", ""},         {"  ", '-', "", ""},
                          {"", '-', "", "\r\n"},       {"", '-', "", "kg"},
                          {"", '-', "", "\x80\xff"},   {"", '-', "000", ""},
                          {"", '\0', "1735084800", ""}};
  for (const Form& form : by_hand)
    all.push_back(make_shape("0..1e6", 1000000, form, false));
  return all;
}

// Whether the library and the tuned loop agree on `shape`'s value and split text.
bool agree(const Shape& shape) {
  std::int32_t our_mean = 0;
  std::int32_t tuned_mean = 0;
  if (korvane_bench::agrees_with_library(korvane_bench::tuned_scalar_loop, shape.text, kValues,
                                         our_mean, tuned_mean))
    return true;
  std::printf("MISMATCH on %s: ours %d, tuned %d\n", shape.name.c_str(), our_mean, tuned_mean);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 0.2;
  const double below = argc > 2 ? std::atof(argv[2]) : 0;
  const std::string only = argc > 3 ? argv[3] : "";
  std::uint32_t sink = 0;
  std::vector<std::pair<double, std::string>> ratios;
  std::printf("%-36s %9s %10s %10s\n", "shape", "ours ns/B", "tuned ns/B", "tuned/ours");
  for (const Shape& shape : shapes()) {
    if (shape.name.find(only) == std::string::npos)
      continue;
    if (!agree(shape))
      return 1;
    const Workload workload{shape.name, shape.text, kValues, 1, {}};
    Batch batch(workload);
    const korvane_bench::Candidate contenders[] = {GetImdbAtlag, korvane_bench::tuned_scalar_loop};
    double best[2] = {1e9, 1e9};
    double spent = 0;
    for (int round = 0; round < 4 || spent < budget; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const int c = (turn + round) % 2;  // each goes first in every other round
        batch.refill();
        const double seconds = batch.time(contenders[c], sink);
        best[c] = std::min(best[c], seconds);
        spent += seconds;
      }
    }
    const double bytes = static_cast<double>(shape.text.size());
    const double ratio = best[1] / best[0];
    ratios.emplace_back(ratio, shape.name);
    if (below == 0 || ratio < below)
      std::printf("%-36s %9.3f %10.3f %10.2f\n", shape.name.c_str(), best[0] / bytes * 1e9,
                  best[1] / bytes * 1e9, ratio);
  }
  if (ratios.empty())
    return 0;
  double log_sum = 0;
  for (const auto& ratio : ratios)
    log_sum += std::log(ratio.first);
  std::sort(ratios.begin(), ratios.end());
  const auto slower =
      std::count_if(ratios.begin(), ratios.end(),
                    [](const std::pair<double, std::string>& r) { return r.first < 1; });
  std::printf("\n%zu shapes: tuned/ours geometric mean %.2f, %ld below 1. Slowest:\n",
              ratios.size(), std::exp(log_sum / static_cast<double>(ratios.size())),
              static_cast<long>(slower));
  for (std::size_t i = 0; i < ratios.size() && i < 8; ++i)
    std::printf("  %-36s %.2f\n", ratios[i].second.c_str(), ratios[i].first);
  return sink == 0x7fffffff ? 1 : 0;  // keeps the results alive
}
