#include "ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ct {

bool LowerThisThreadsPriority() {
  // On Linux the nice value belongs to each thread, and PRIO_PROCESS with a
  // thread id sets that thread's alone.
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (now == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, thread, std::min(now + 10, 19)) == 0;
}

}  // namespace ct
