// ct_probe: checks an installation and the device link without a window.
#include <cstdio>
#include <cstring>

#include "Environment.h"
#include "FileSystem.h"
#include "ProbeCommands.h"

namespace ct::probe {
namespace {

// New subcommands go here, one row each.
const Subcommand kSubcommands[] = {
    {"scan", "", "find the counter-timers as the programs do and list them", RunScan},
    {"read-settings", "FILE", "print the settings record that FILE holds", RunReadSettings},
    {"save-settings", "TEMPLATE OUT [FIELD=VALUE ...]",
     "read TEMPLATE, change the named fields and save the record to OUT", RunSaveSettings},
    {"init", "", "make the data folder with the sample settings files, Output and Help Files;\n"
     "      never overwrites a file that exists; the readings' logbook is Output/Readings.csv", RunInit},
    {"exchange", "N LETTER [SETTINGS_FILE]",
     "send one command (H, R or S with the file's record, or G) to counter-timer N\n"
     "      (1 or 2, as scan lists them) and print its echo and, for G, the tick values", RunExchange},
    {"stats", "FILE [--width SECONDS] [--reading K]",
     "print the counting statistics of an output file (one count per line); with\n"
     "      the channel width also the count rate; the width and, with --reading, the\n"
     "      K-th reading of an appended file from the logbook Output/Readings.csv", RunStats},
    {"fit", "FILE [--width SECONDS] [--reading K] [--background RATE] [--first I] [--last I]",
     "fit the half-life of a decay reading in an output file (maximum likelihood,\n"
     "      Poisson counts); --background fixes the background rate (counts/s);\n"
     "      --width is needed when the logbook has no line for FILE; the last lines,\n"
     "      half_life_lower and half_life_upper, give the half-life's 68 % likelihood interval", RunFit},
    {"readings", "[--file NAME]",
     "print the readings of the logbook Output/Readings.csv, one per line", RunReadings},
    {"recover", "", "turn the journals of readings that were never stopped into\n"
     "      \"Output_<n> <stamp> recovered.txt\" files, as the programs do at start", RunRecover},
    {"plateau", "--from V --to V --step V --seconds S [--settle S] [--max-slope L] [--apply]",
     "scan the high voltage on every counter-timer, print each step's count rate and\n"
     "      the plateau; writes Output/Plateau_<n> <stamp>.csv (\"wrote PATH\"); --apply\n"
     "      sets each instrument to its recommended voltage, file and instrument;\n"
     "      with --analyse FILE [--max-slope L] instead: the plateau of a saved scan's CSV", RunPlateau},
    {"record", "[--seconds S] [--channels N] [--quiet]",
     "take one reading on every counter-timer with the settings files, as ct_graph's\n"
     "      Start; stops at its end, after S seconds or at Ctrl-C; prints \"wrote PATH N\"", RunRecord},
    {"count", "--seconds S [--label VALUE] [--append FILE]",
     "count one point of a series on every counter-timer for exactly S seconds of\n"
     "      ticks at its settings (the high voltage untouched); --append adds the first\n"
     "      instrument's point to a series file (label,counts,seconds,rate,rate_sd)", RunCount},
    {"series", "FILE --model dead-time|absorption|distance [--dead-time T] [--exponent free]",
     "fit a series file: the dead time by two sources, an absorption curve or the\n"
     "      distance law (maximum likelihood, Poisson counts); --dead-time T: true rates", RunSeries},
};

// To standard output when asked for (--help), else to standard error.
void PrintUsage(std::FILE* out = stderr) {
  std::fprintf(out, "usage:\n");
  // The table that main dispatches from also supplies this text, so a new row shows up here
  // without further work, in table order.
  for (const Subcommand& s : kSubcommands) {
    // The separating space is printed only when there are arguments, so a row such as init gets no
    // trailing blank. Further lines of a summary carry their own six spaces in the table to match
    // the indent set here.
    std::fprintf(out, "  ct_probe %s%s%s\n      %s\n", s.name, s.arguments[0] != '\0' ? " " : "",
                 s.arguments, s.summary);
  }
  // This text is itself the format string, so a percent sign added to it must be doubled. The
  // table's summaries are passed through %s and may hold a plain one.
  std::fprintf(out,
               "FIELD is one of commandLetter highVoltage discriminatorLevel channelCount\n"
               "channelWidth unitLetter triggerMode reserved1 reserved2; letters are given as\n"
               "one character (or \\xNN), numbers in decimal 0 to 65535.\n"
               "COUNTER_TIMER_SIMULATE=N[,key=value...] makes scan find simulated counter-timers.\n");
}

}  // namespace

// Only prints. The caller must also return kExitUsage, which is what makes main add the usage line
// below the message.
void ArgumentError(const std::string& text) { std::fprintf(stderr, "ct_probe: %s\n", text.c_str()); }

}  // namespace ct::probe

// Answers the program-wide options first, then hands the remaining arguments to the row whose name
// matches the first one. The exit status is the subcommand's own.
int main(int argc, char** argv) {
  using namespace ct::probe;
  // UTF-8 like every path in the program (argv is in the ANSI code page on Windows).
  const Arguments all = ct::Utf8Arguments(argc, argv);
  // Called ahead of the dispatch, so that it is in effect before a subcommand writes its first
  // file.
  ct::FailWritesPastFileSizeLimit();
  // Also guards the reads of all[0] below, which need at least one argument. Unlike --help, a bare
  // call counts as an error: usage on standard error and status 2.
  if (all.empty()) {
    PrintUsage();
    return kExitUsage;
  }
  // The manual page is made from these two at build time (help2man).
  if (all.size() == 1 && (all[0] == "--help" || all[0] == "-h")) {
    PrintUsage(stdout);
    return kExitOk;
  }
  // Recognised only as the sole argument; with anything after it, --version falls through to the
  // unknown-command error.
  if (all.size() == 1 && all[0] == "--version") {
    std::printf("ct_probe %s\n", CT_VERSION);
    return kExitOk;
  }
  for (const Subcommand& s : kSubcommands) {
    // Compares the text, not the pointers, because all[0] is a std::string. Names must match in
    // full; abbreviations are not accepted.
    if (all[0] != s.name) continue;
    // The subcommand's name is dropped. When nothing follows it, begin() + 1 equals end() and the
    // command gets an empty list.
    const int status = s.run(Arguments(all.begin() + 1, all.end()));
    // The command's own usage: the error above it stays on the screen.
    if (status == kExitUsage) {
      // Prints just the matched row's arguments, because the whole table would push the error
      // message off the screen.
      std::fprintf(stderr, "usage: ct_probe %s%s%s\n(ct_probe %s --help describes its options)\n", s.name,
                   s.arguments[0] != '\0' ? " " : "", s.arguments, s.name);
    }
    // Passed on unchanged, so statuses beyond the three shared ones reach the shell too, such as
    // plateau's 3, or 130 after signal 2.
    return status;
  }
  // No row matched, so there is no single usage line to show and the full table follows the
  // message.
  ArgumentError("unknown command '" + all[0] + "'");
  PrintUsage();
  return kExitUsage;
}
