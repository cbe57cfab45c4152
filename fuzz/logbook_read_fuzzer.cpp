// The logbook's reader on any bytes, as it meets a file that a crash, an
// editor or an older version left: it never crashes, every entry it gives
// has a file and a first line, and what it gives, written again, reads back
// the same.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "Logbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ct::LogbookContents read = ct::ParseLogbook(bytes);
  std::string again = ct::LogbookHeaderLine();
  for (const ct::LogbookEntry& e : read.entries) {
    FUZZ_CHECK(!e.file.empty() && e.firstLine > 0);
    FUZZ_CHECK(e.instrument >= 0 && e.instrument <= 2);
    again += ct::FormatLogbookLine(e);
  }
  const ct::LogbookContents reread = ct::ParseLogbook(again);
  FUZZ_CHECK(reread.warnings.empty());
  FUZZ_CHECK(reread.entries.size() == read.entries.size());
  for (size_t k = 0; k < read.entries.size(); ++k) {
    FUZZ_CHECK(ct::FormatLogbookLine(reread.entries[k]) == ct::FormatLogbookLine(read.entries[k]));
  }
  return 0;
}
