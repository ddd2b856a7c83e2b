// Many threads calling at once, each with texts of its own, all get their own right answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Korvane.h"

namespace {

struct Job {
  std::string text;   // the text as handed over, with its NUL
  std::string split;  // the same text with every comma turned into NUL
  std::int32_t count;
  std::int32_t mean;
};

// A list of random values with no empty fields; its mean is worked out from the numbers, not
// from the text.
Job make_job(std::mt19937& random) {
  std::uniform_int_distribution<int> length(1, 300);
  std::uniform_int_distribution<std::int32_t> value(INT32_MIN, INT32_MAX);
  Job job;
  job.count = length(random);
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < job.count; ++i) {
    const std::int32_t v = (i % 3 == 0) ? value(random) : value(random) % 1000;
    sum += static_cast<std::uint32_t>(v);
    if (i != 0) {
      job.text += ',';
      job.split += '\0';
    }
    job.text += std::to_string(v);
    job.split += std::to_string(v);
  }
  job.text += '\0';
  job.split += '\0';
  job.mean = static_cast<std::int32_t>(sum) / job.count;
  return job;
}

TEST(Threads, ConcurrentCallsAreIndependent) {
  constexpr int kThreads = 16;
  constexpr int kCallsPerThread = 400;
  std::atomic<int> wrong_results{0};
  std::atomic<int> wrong_texts{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(1000 + t));
      std::vector<Job> jobs;
      for (int i = 0; i < kCallsPerThread; ++i)
        jobs.push_back(make_job(random));
      while (!go.load())
        std::this_thread::yield();
      for (Job& job : jobs) {
        std::vector<char> buffer(job.text.begin(), job.text.end());
        if (GetImdbAtlag(buffer.data(), job.count) != job.mean)
          ++wrong_results;
        if (std::string(buffer.begin(), buffer.end()) != job.split)
          ++wrong_texts;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong_results.load(), 0);
  EXPECT_EQ(wrong_texts.load(), 0);
}

}  // namespace
