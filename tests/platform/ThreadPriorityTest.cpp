// A background thread's lowered priority is its own: the thread that made
// it (the GUI thread, in the programs) keeps the one it had.
#include <gtest/gtest.h>

#include <thread>

#include "ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ct {
namespace {

int ThisThreadsPriority() {
#ifdef _WIN32
  return GetThreadPriority(GetCurrentThread());
#else
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

TEST(ThreadPriority, LowersTheCallingThreadAlone) {
  const int before = ThisThreadsPriority();
  int inside = 0, lowered = 0, again = 0;
  bool done = false;
  std::thread([&] {
    inside = ThisThreadsPriority();
    done = LowerThisThreadsPriority();
    lowered = ThisThreadsPriority();
    LowerThisThreadsPriority();
    again = ThisThreadsPriority();
  }).join();
  ASSERT_TRUE(done);
  EXPECT_EQ(ThisThreadsPriority(), before);
#ifdef _WIN32
  EXPECT_EQ(lowered, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(again, THREAD_PRIORITY_BELOW_NORMAL);  // not lower at each call
#else
  EXPECT_EQ(lowered, std::min(inside + 10, 19));  // a higher nice value runs later
  EXPECT_GE(again, lowered);                       // never raised
#endif
}

}  // namespace
}  // namespace ct
