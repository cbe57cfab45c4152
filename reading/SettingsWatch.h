#pragma once
// The letter logic of the settings watch shared by both programs: a command
// letter in the watched settings file is obeyed once, when it first stands
// there or changes.

namespace ct {

enum class WatchCommand { None, Start, Stop, Send };

// Compares `letter` with the letter last seen. When it differs, records it in
// `lastLetter` and returns what it asks for (kRunCommand Start, kStopCommand
// Stop, kSettingsCommand Send, anything else None); when it is the same,
// returns None.
WatchCommand TakeCommandLetter(char letter, char& lastLetter);

}  // namespace ct
