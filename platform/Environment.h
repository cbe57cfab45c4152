#pragma once
// The process's surroundings: environment variables, arguments, its own
// folder and id, as UTF-8.
#include <string>
#include <vector>

namespace ct {

// The value of an environment variable as UTF-8, empty when unset.
std::string EnvironmentValue(const char* name);

// The folder that holds the running program, as UTF-8.
std::string ProgramFolder();

// The program's arguments (without the program's name) as UTF-8: on Windows
// from the wide command line, since argv is in the ANSI code page there.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

long ProcessId();

// Before a program without a console of its own (a Windows GUI program)
// prints its --help: standard output and error that lead nowhere go to the
// console it was started from, when there is one. Nothing elsewhere.
void UseCallersConsole();

// The folder that the data folder's default lies in: `home` (HOME, "." when
// unset or empty) without a trailing '/'; the root of drive C: ("C:") on
// Windows, where HOME is not the user's folder.
std::string DataFolderParent(const char* home);

}  // namespace ct
