#include "ZeroedPages.h"

namespace ct {

// calloc serves here: the C runtime takes large blocks from the system
// zeroed and commits them as they are touched.
void* MapZeroedPages(size_t) { return nullptr; }

void UnmapZeroedPages(void*, size_t) {}

}  // namespace ct
