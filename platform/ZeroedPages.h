#pragma once
#include <cstddef>

namespace ct {

// Anonymous pages that read as zero and take memory only when written, so a
// store sized for hours of channels costs memory only for channels in use;
// nullptr where the system has none (then the caller allocates itself).
void* MapZeroedPages(size_t bytes);
void UnmapZeroedPages(void* pages, size_t bytes);

}  // namespace ct
