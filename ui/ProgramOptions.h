#pragma once
// The command line of ct_graph and ct_text: no options for a reading, only
// --help and --version, answered before the toolkit opens its display, so
// that they work over SSH and in scripts without one.
#include <string>
#include <vector>

#include <wx/chartype.h>

namespace ct {

// The answer to `args` (without the program's name): -1 when there are none
// and the program is to start; else the exit status after --help or -h (the
// usage, `about` and the environment's keys on standard output: 0),
// --version (0) or anything else (one line on standard error: 2).
int AnswerProgramOptions(const std::string& program, const std::string& about,
                         const std::vector<std::string>& args);

// For wxApp::Initialize, which runs before the display is opened: ends the
// process with AnswerProgramOptions' status unless it is -1.
void EndOnProgramOptions(const std::string& program, const std::string& about, int argc, wxChar** argv);

}  // namespace ct
