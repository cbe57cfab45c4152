/*
 * Raises real signals in the test process and checks how TerminationWatch counts them and which
 * one it passes to its callback. Each test builds the watch in an inner block, polls received() up
 * to a deadline, and judges what the callback stored once the watch is destroyed. Signal handlers
 * belong to the whole process, so the second test puts back the one it changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "TerminationSignals.h"

namespace ct {
namespace {

TEST(TerminationWatchTest, EachSignalIsHandedOverOnceHoweverOftenItComes) {
  for (int signal : TerminationSignalNumbers()) {
    SCOPED_TRACE(signal);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> calls;
    {
      TerminationWatch watch([&](int s) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(s);
        changed.notify_all();
      });
      std::raise(signal);
      std::raise(signal);
      std::raise(SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      std::unique_lock<std::mutex> lock(mutex);
      while (watch.received() < 3 && std::chrono::steady_clock::now() < deadline) {
        // The callback runs for the first signal alone, so no notification marks the count
        // reaching 3; the 10 ms timeout rechecks it, and waiting frees the mutex the callback
        // needs.
        changed.wait_for(lock, std::chrono::milliseconds(10));
      }
      ASSERT_EQ(watch.received(), 3);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], signal);
  }
}

// `nohup ct_text &`: a signal ignored before the watch began stays ignored
// while it runs and afterwards; SIGTERM is always taken.
TEST(TerminationWatchTest, SignalsIgnoredAtStartStayIgnored) {
  for (int signal : TerminationSignalNumbers()) {
    if (signal == SIGTERM) continue;
    SCOPED_TRACE(signal);
    auto previous = std::signal(signal, SIG_IGN);
    std::atomic<int> first{0};
    {
      TerminationWatch watch([&](int s) { first = s; });
      std::raise(signal);  // would end the test program were it not ignored
      std::raise(SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (watch.received() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(watch.received(), 1);
    }
    EXPECT_EQ(first.load(), SIGTERM);
    // std::signal returns the handler it replaces, so this one call restores the earlier handler
    // and shows that the watch left SIG_IGN in place.
    EXPECT_EQ(std::signal(signal, previous), SIG_IGN);
  }
}

}  // namespace
}  // namespace ct
