#include <gtest/gtest.h>

#include "SettingsWatch.h"

namespace ct {
namespace {

TEST(SettingsWatchTest, LetterIsObeyedOnceWhenItChanges) {
  const struct {
    char letter;
    char before;
    WatchCommand command;
    char after;
  } cases[] = {
      {'R', 'S', WatchCommand::Start, 'R'}, {'S', 'R', WatchCommand::Stop, 'S'},
      {'H', 'S', WatchCommand::Send, 'H'},  {'R', 'R', WatchCommand::None, 'R'},
      {'S', 'S', WatchCommand::None, 'S'},  {'H', 'H', WatchCommand::None, 'H'},
      {'x', 'S', WatchCommand::None, 'x'},  {'r', 'S', WatchCommand::None, 'r'},
      {0, 'R', WatchCommand::None, 0},
  };
  for (const auto& c : cases) {
    char lastLetter = c.before;
    EXPECT_EQ(TakeCommandLetter(c.letter, lastLetter), c.command) << c.letter << " after " << c.before;
    EXPECT_EQ(lastLetter, c.after);
  }
  // Recorded before the command runs: the same letter seen again while it is
  // still being obeyed asks for nothing.
  char lastLetter = 'S';
  ASSERT_EQ(TakeCommandLetter('R', lastLetter), WatchCommand::Start);
  EXPECT_EQ(TakeCommandLetter('R', lastLetter), WatchCommand::None);
}

}  // namespace
}  // namespace ct
