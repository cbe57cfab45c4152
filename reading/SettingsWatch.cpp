#include "SettingsWatch.h"

namespace ct {

WatchCommand TakeCommandLetter(char letter, char& fileCommand) {
  if (letter == fileCommand) return WatchCommand::None;
  // Recorded before the caller obeys it: a watch that runs again while the
  // command is still busy (a modal dialog runs the event loop) then sees
  // the same letter and does not obey it twice.
  fileCommand = letter;
  switch (letter) {
    case 'R': return WatchCommand::Start;
    case 'S': return WatchCommand::Stop;
    case 'H': return WatchCommand::Send;
    default: return WatchCommand::None;
  }
}

}  // namespace ct
