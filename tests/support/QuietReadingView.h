#pragma once
// A reading view for engine tests that look at files and state, not at what
// a window would show.
#include <string>

#include "ReadingCore.h"

namespace ct::test {

class QuietReadingView : public ReadingView {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowChannelWidthError() override {}
  void StartReadingTimer(int) override {}
  void StopReadingTimer() override {}
};

}  // namespace ct::test
