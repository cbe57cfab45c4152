#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JournalFormat.h"

namespace ct {
namespace {

// Recovery reads a journal in pieces: fed in pieces of any size, the body
// gives the same complete lines, count and damage as read whole.
TEST(JournalFormatTest, TheBodyReadInPiecesGivesWhatTheWholeGives) {
  const std::string header = JournalHeader("ct_graph", 1, 0, DeviceSettings(), 1, "x");
  const std::vector<std::string> bodies = {
      "", "12\r\n", "3\r\n14\r\n4294967295\r\n0\r\n", "12\r\n3x\r\n4\r\n", "12\r\n4294967296\r\n",
      "7\r\n8", "7\r\n8\r", "\r\n", "12345678901\r\n"};
  for (const std::string& body : bodies) {
    const JournalContents whole = ParseJournal(header + body);
    for (size_t piece = 1; piece <= 5; ++piece) {
      SCOPED_TRACE(testing::Message() << "body '" << body << "' in pieces of " << piece);
      JournalBodyScanner scanner;
      size_t good = 0;
      for (size_t at = 0; at < body.size(); at += piece) {
        good += scanner.Feed(body.data() + at, std::min(piece, body.size() - at));
      }
      scanner.Finish();
      EXPECT_EQ(good, whole.bodyLength);
      EXPECT_EQ(scanner.channels(), whole.channels);
      EXPECT_EQ(scanner.damaged(), whole.damaged);
    }
  }
}

}  // namespace
}  // namespace ct
