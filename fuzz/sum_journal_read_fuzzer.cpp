// The sum journal's reader on any bytes, as the recovery meets a snapshot
// left by a crash: it accepts only a whole snapshot whose parts fit
// together, and what it accepts writes back to a snapshot that reads the same.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SumJournalFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ct::SumSnapshot s;
  if (!ct::ParseSumSnapshot(bytes, s)) return 0;
  FUZZ_CHECK(s.counts.size() == s.reached.size());
  FUZZ_CHECK(s.slot == 0 || s.slot == 1);
  FUZZ_CHECK(s.written.empty() || bytes.find("\r\nwritten ") != std::string::npos);
  const std::string again = ct::FormatSumSnapshot(s);
  ct::SumSnapshot back;
  FUZZ_CHECK(ct::ParseSumSnapshot(again, back));
  FUZZ_CHECK(back.counts == s.counts && back.reached == s.reached && back.sweeps == s.sweeps);
  FUZZ_CHECK(back.sequence == s.sequence && back.written == s.written && back.end == s.end);
  // A snapshot cut anywhere is none.
  FUZZ_CHECK(!ct::ParseSumSnapshot(again.substr(0, again.size() - 1), back));
  return 0;
}
