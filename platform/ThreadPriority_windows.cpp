/*
 * Lowers the calling thread to below normal, leaving one already that low unchanged.
 */
#include "ThreadPriority.h"

#include <windows.h>

namespace ct {

bool LowerThisThreadsPriority() {
  if (GetThreadPriority(GetCurrentThread()) <= THREAD_PRIORITY_BELOW_NORMAL) return true;
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

}  // namespace ct
