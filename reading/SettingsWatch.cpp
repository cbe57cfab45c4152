#include "SettingsWatch.h"

#include "CommandReports.h"

namespace ct {

WatchCommand TakeCommandLetter(char letter, char& lastLetter) {
  if (letter == lastLetter) return WatchCommand::None;
  // Recorded before the caller obeys it: a watch that runs again while the
  // command is still busy (a modal dialog runs the event loop) then sees
  // the same letter and does not obey it twice.
  lastLetter = letter;
  switch (letter) {
    case kRunCommand: return WatchCommand::Start;
    case kStopCommand: return WatchCommand::Stop;
    case kSettingsCommand: return WatchCommand::Send;
    default: return WatchCommand::None;
  }
}

}  // namespace ct
