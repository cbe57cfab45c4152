/*
 * Answers the command line without needing a display. EndOnProgramOptions turns the arguments into
 * UTF-8 and passes them to AnswerProgramOptions, which prints the answer and returns an exit
 * status; -1 is the one result that lets the program start.
 */
#include "ProgramOptions.h"

#include <cstdio>
#include <cstdlib>

#include <wx/string.h>

#include "Environment.h"
#include "SimulatedCounterTimer.h"

namespace ct {

int AnswerProgramOptions(const std::string& program, const std::string& about,
                         const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    // The keys indented under COUNTER_TIMER_SIMULATE, so that they do not
    // read as variables of their own.
    std::string keys;
    const std::string lines = SimulatorKeysText();
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      // The newline stays with its line: "a\nb" is cut into 0 to 2 and 2 to 3. A last line without
      // a newline runs to the end of the text, which also ends the loop.
      const std::size_t next = end == std::string::npos ? lines.size() : end + 1;
      keys += "    " + lines.substr(at, next - at);
      at = next;
    }
    UseCallersConsole();
    std::printf("usage: %s [--help | --version]\n%s\n"
                "Environment:\n"
                "  COUNTER_TIMER_DIR       the data folder in place of the default\n"
                "  COUNTER_TIMER_SIMULATE  N[,key=value...]: N simulated counter-timers (0 to 3)\n"
                "                          in place of HID devices; the keys:\n%s"
                "  COUNTER_TIMER_JOURNAL   off: no reading journal\n"
                "  WXTRACE                 counter-timer: the program's trace lines\n",
                program.c_str(), about.c_str(), keys.c_str());
    std::fflush(stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    UseCallersConsole();
    std::printf("%s %s\n", program.c_str(), CT_VERSION);
    std::fflush(stdout);
    return 0;
  }
  // "--help extra": the extra one is what is wrong.
  const bool known = args[0] == "--help" || args[0] == "-h" || args[0] == "--version";
  UseCallersConsole();
  // A known option standing alone was answered above, so when known is true a second argument
  // exists. Both "--version x" and "x --version" name x.
  std::fprintf(stderr, "%s: unexpected argument '%s' (it takes only --help or --version)\n", program.c_str(),
               args[known ? 1 : 0].c_str());
  return 2;
}

void EndOnProgramOptions(const std::string& program, const std::string& about, int argc, wxChar** argv) {
  std::vector<std::string> args;
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) args.push_back(wxString(argv[i]).ToStdString(wxConvUTF8));
  const int status = AnswerProgramOptions(program, about, args);
  if (status >= 0) std::exit(status);
}

}  // namespace ct
