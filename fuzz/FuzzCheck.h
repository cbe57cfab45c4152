#pragma once
// A failed property stops the fuzzer with a message and a crash it saves
// as a reproducer; assert() would vanish in a release build.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                     \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__,    \
                   #condition);                                                   \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
