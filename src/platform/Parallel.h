// Running a loop of independent steps on a few threads: for the system calls a catalogue of
// thousands of disks makes per disk (stats of each disk's files), which cost mostly waiting
// in the kernel, not work that one thread must do in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace varnolis::platform {

// Calls step(i) for every i in [0, count), split into contiguous ranges over up to four
// threads (the caller's among them) when there are enough steps to pay for the threads.
// The steps must not depend on each other; each writes only its own results.
template <typename Step>
void ForEachInParallel(size_t count, Step&& step) {
  constexpr size_t kStepsPerThread = 1024;  // fewer are done on the caller's thread alone
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min<size_t>({cores, 4, std::max<size_t>(1, count / kStepsPerThread)});
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) step(i);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  const size_t per = (count + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    const size_t begin = std::min(count, t * per), end = std::min(count, begin + per);
    helpers.emplace_back([&step, begin, end] {
      for (size_t i = begin; i < end; ++i) step(i);
    });
  }
  for (size_t i = 0; i < std::min(count, per); ++i) step(i);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace varnolis::platform
