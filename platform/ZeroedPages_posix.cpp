/*
 * Maps private anonymous memory and turns MAP_FAILED, which is not a null pointer, into nullptr
 * for the caller.
 */
#include "ZeroedPages.h"

#include <sys/mman.h>

namespace ct {

void* MapZeroedPages(size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapZeroedPages(void* pages, size_t bytes) { munmap(pages, bytes); }

}  // namespace ct
