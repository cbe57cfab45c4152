// The journal's reader on any bytes, as the recovery meets a journal left by
// a crash: it stays inside the input, accepts only whole channel lines that
// follow the header, reads seals only after them, and a body fed in pieces
// (cut where the input says) gives what the whole gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "JournalFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the piece size; the rest is the journal.
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ct::JournalContents whole = ct::ParseJournal(bytes);

  FUZZ_CHECK(whole.slot >= -1 && whole.slot <= 1);
  if (!whole.headerValid) FUZZ_CHECK(whole.damaged);
  if (whole.bodyOffset == 0) {  // no blank line: nothing is trusted
    FUZZ_CHECK(whole.damaged && whole.channels == 0 && whole.bodyLength == 0);
    return 0;
  }
  FUZZ_CHECK(whole.bodyOffset <= bytes.size());
  FUZZ_CHECK(whole.bodyOffset + whole.bodyLength <= bytes.size());

  // What is accepted is exactly `channels` lines of 1 to 10 digits, CR LF.
  const std::string body = bytes.substr(whole.bodyOffset, whole.bodyLength);
  uint32_t lines = 0;
  size_t at = 0;
  while (at < body.size()) {
    const size_t end = body.find("\r\n", at);
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(end > at && end - at <= 10);
    for (size_t k = at; k < end; ++k) FUZZ_CHECK(body[k] >= '0' && body[k] <= '9');
    FUZZ_CHECK(std::stoull(body.substr(at, end - at)) <= 0xFFFFFFFFull);
    ++lines;
    at = end + 2;
  }
  FUZZ_CHECK(lines == whole.channels);
  // Not damaged: after the good lines comes nothing, or what begins a seal.
  if (!whole.damaged && whole.bodyOffset + whole.bodyLength < bytes.size()) {
    FUZZ_CHECK(bytes[whole.bodyOffset + whole.bodyLength] == 'w');
  }
  // A seal names a file.
  if (whole.sealed.present) FUZZ_CHECK(!whole.sealed.path.empty());

  ct::JournalBodyScanner scanner;
  size_t good = 0;
  for (size_t k = whole.bodyOffset; k < bytes.size(); k += piece) {
    good += scanner.Feed(bytes.data() + k, std::min(piece, bytes.size() - k));
  }
  scanner.Finish();
  FUZZ_CHECK(good == whole.bodyLength);
  FUZZ_CHECK(scanner.channels() == whole.channels);
  if (whole.headerValid) FUZZ_CHECK(whole.damaged == (scanner.damaged() || whole.sealed.damaged));
  return 0;
}
