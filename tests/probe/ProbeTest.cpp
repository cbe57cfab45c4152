#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "JournalFormat.h"

#include "TestSupport.h"

namespace ct {
namespace {

using test::ReadWholeFile;
using test::ScratchFolder;

struct ProbeRun {
  int status;
  std::string out;
};

// Runs ct_probe through the shell with `env` in front; collects standard
// output, and standard error after it when `errors` is set.
ProbeRun Probe(const std::string& env, const std::string& args, bool errors = false) {
  const std::string command = "env -u COUNTER_TIMER_SIMULATE " + env + " '" CT_PROBE_PATH "' " + args +
                              (errors ? " 2>&1" : " 2>/dev/null");
  ProbeRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kSample = std::string("'") + CT_SAMPLE_DATA_DIR + "/Settings_1.txt'";

TEST(Probe, ScanListsTheKeptCounterTimers) {
  const struct {
    const char* env;
    const char* out;
  } cases[] = {
      {"COUNTER_TIMER_SIMULATE=3",
       "1 VORN: QTX Counter Timer simulated:0\n2 VORN: QTX Counter Timer simulated:1\ncount=2\n"},
      {"COUNTER_TIMER_SIMULATE=1,batch=5", "1 VORN: QTX Counter Timer simulated:0\ncount=1\n"},
      {"COUNTER_TIMER_SIMULATE=0", "count=0\n"},
  };
  for (const auto& c : cases) {
    const ProbeRun run = Probe(c.env, "scan");
    EXPECT_EQ(run.status, 0) << c.env;
    EXPECT_EQ(run.out, c.out) << c.env;
  }
}

// A malformed COUNTER_TIMER_SIMULATE is a failure with its reason, not "none found".
TEST(Probe, MalformedSimulationFailsWithTheReason) {
  for (const char* env : {"COUNTER_TIMER_SIMULATE=4", "COUNTER_TIMER_SIMULATE=1,seed=x"}) {
    for (const char* args : {"scan", "exchange 1 G"}) {
      const ProbeRun run = Probe(env, args, true);
      EXPECT_EQ(run.status, 1) << env << " " << args;
      EXPECT_EQ(run.out.rfind("ct_probe: COUNTER_TIMER_SIMULATE: ", 0), 0u) << run.out;
      EXPECT_EQ(run.out.find("count="), std::string::npos) << run.out;
    }
  }
}

TEST(Probe, ReadSettingsPrintsTheRecord) {
  ProbeRun run = Probe("", "read-settings " + kSample);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "commandLetter=S highVoltage=500 discriminatorLevel=1740 channelCount=100 channelWidth=1 "
            "unitLetter=s triggerMode=0 reserved1=0 reserved2=0 channelTicks=5000\n");
  // A file that cannot be read: exit 1 with the reason, and no all-zero record.
  run = Probe("", "read-settings /nonexistent/Settings_1.txt", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "ct_probe: can't open file '/nonexistent/Settings_1.txt' (No such file or directory)\n");
}

// record and plateau read each attached counter-timer's settings file
// before the first command: one that is missing or unreadable (a folder)
// ends them with 1, naming it, and no command reaches an instrument.
TEST(Probe, RecordAndPlateauRefuseASettingsFileTheyCannotRead) {
  const std::string sample = ReadWholeFile(CT_SAMPLE_DATA_DIR "/Settings_1.txt");
  for (const char* command :
       {"record --seconds 0.01", "plateau --from 400 --to 500 --step 50 --seconds 0.01 --settle 0"}) {
    for (const int bad : {1, 2}) {
      for (const bool folderInstead : {false, true}) {
        ScratchFolder folder;
        std::filesystem::create_directory(folder.File("Output"));
        const std::string badPath = folder.File("Settings_" + std::to_string(bad) + ".txt");
        test::WriteWholeFile(folder.File("Settings_" + std::to_string(3 - bad) + ".txt"), sample);
        if (folderInstead) std::filesystem::create_directory(badPath);
        const std::string log = folder.File("sim.log");
        const ProbeRun run = Probe("COUNTER_TIMER_DIR='" + folder.path() + "' COUNTER_TIMER_SIMULATE='2,batch=5,log=" +
                                       log + "'",
                                   command, true);
        const std::string what = std::string(command) + ", Settings_" + std::to_string(bad) +
                                 (folderInstead ? ".txt a folder" : ".txt missing");
        EXPECT_EQ(run.status, 1) << what << "\n" << run.out;
        EXPECT_NE(run.out.find("ct_probe: can't open file '" + badPath + "' ("), std::string::npos) << what << "\n"
                                                                                                   << run.out;
        EXPECT_EQ(run.out.find("wrote "), std::string::npos) << what;
        // The simulator logs every exchange as "<slot> <letter> ...".
        EXPECT_FALSE(std::regex_search(ReadWholeFile(log), std::regex("(^|\n)[01] [A-Z] "))) << what;
      }
    }
  }
}

TEST(Probe, SaveSettingsChangesTheNamedFields) {
  ScratchFolder folder;
  const std::string out = "'" + folder.File("Settings_2.txt") + "'";
  ProbeRun run = Probe("", "save-settings " + kSample + " " + out +
                          " commandLetter=R highVoltage=1200 channelWidth=25 unitLetter=m triggerMode=1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("Settings_2.txt")).size(), 694u);
  run = Probe("", "read-settings " + out);
  EXPECT_EQ(run.out,
            "commandLetter=R highVoltage=1200 discriminatorLevel=1740 channelCount=100 channelWidth=25 "
            "unitLetter=m triggerMode=1 reserved1=0 reserved2=0 channelTicks=12\n");

  run = Probe("", "save-settings " + kSample + " " + out);  // no fields: an unchanged copy
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("Settings_2.txt")), ReadWholeFile(CT_SAMPLE_DATA_DIR "/Settings_1.txt"));
}

TEST(Probe, WrongArgumentsExitWith2) {
  ScratchFolder folder;
  const std::string out = "'" + folder.File("out.txt") + "'";
  const std::string cases[] = {
      "",
      "frobnicate",
      "scan extra",
      "read-settings",
      "read-settings a b",
      "save-settings " + kSample,
      "save-settings " + kSample + " " + out + " voltage=5",
      "save-settings " + kSample + " " + out + " highVoltage=70000",
      "save-settings " + kSample + " " + out + " highVoltage=12a",
      "save-settings " + kSample + " " + out + " unitLetter=ms",
      "save-settings " + kSample + " " + out + " channelTicks=5",
      "save-settings " + kSample + " " + out + " highVoltage",
      "recover now",
      "init --force",
      "exchange 1",
      "exchange 0 G",
      "exchange 3 G",
      "exchange 1 G " + kSample,
      "record --seconds",
      "record --seconds 0",
      "record --seconds 1e300",
      "record --channels 65536",
      "record now",
      "--help extra",
      "--version now",
      "--usage",
  };
  for (const std::string& args : cases) {
    const ProbeRun run = Probe("", args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    // A command's error is followed by its own usage, not by every command's.
    const std::string command = args.substr(0, args.find(' '));
    if (command.empty() || command[0] == '-' || command == "frobnicate") continue;
    const std::string told = Probe("", args, true).out;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 3) << told;
    EXPECT_NE(told.find("\nusage: ct_probe " + command), std::string::npos) << told;
  }
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "");  // nothing written by a refused command
}

TEST(Probe, ArgumentErrorsSayWhatIsWrongAboveTheCommandsUsage) {
  const struct {
    const char* args;
    const char* told;
  } cases[] = {
      {"exchange 0 G",
       "ct_probe: exchange: counter-timers are numbered 1 and 2 (as scan lists them), not '0'\n"
       "usage: ct_probe exchange N LETTER [SETTINGS_FILE]\n"
       "(ct_probe exchange --help describes its options)\n"},
      {"plateau --from 400 --to 800 --step 50",
       "ct_probe: plateau: --seconds is required\n"
       "usage: ct_probe plateau --from V --to V --step V --seconds S [--settle S] [--max-slope L] [--apply]\n"
       "(ct_probe plateau --help describes its options)\n"},
  };
  for (const auto& c : cases) {
    const ProbeRun run = Probe("", c.args, true);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, c.told) << c.args;
  }
}

// Numbered 1 and 2 as scan lists them: exchange N goes to the N-th
// counter-timer found, which the simulator logs as its slot N - 1.
TEST(Probe, ExchangeTalksToTheCounterTimerScanNumbers) {
  ScratchFolder folder;
  for (int number : {1, 2}) {
    SCOPED_TRACE(number);
    const std::string log = folder.File("sim" + std::to_string(number) + ".log");
    const ProbeRun run = Probe("COUNTER_TIMER_SIMULATE=2,batch=5,log='" + log + "'",
                               "exchange " + std::to_string(number) + " H " + kSample);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "echo=H\n");
    EXPECT_EQ(ReadWholeFile(log).rfind(std::to_string(number - 1) + " H H ", 0), 0u) << ReadWholeFile(log);
  }
  const ProbeRun missing = Probe("COUNTER_TIMER_SIMULATE=1", "exchange 2 G", true);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "ct_probe: no counter-timer 2\n");
}

// Each option's unit and default in its command's --help.
TEST(Probe, HelpNamesUnitsAndDefaults) {
  const struct {
    const char* command;
    std::vector<const char*> texts;
  } cases[] = {
      {"plateau", {"first high voltage, in V", "in s of instrument time", "(default: 2 s)", "in %/100 V",
                   "(default: 10 %/100 V)"}},
      {"record", {"(default: no limit)", "(default: the settings files')"}},
      {"stats", {"channel width in s"}},
      {"fit", {"channel width in s", "counts/s", "(default: 0)"}},
      {"save-settings", {"highVoltage (in V)"}},
      {"exchange", {"1 or 2"}},
  };
  for (const auto& c : cases) {
    const ProbeRun help = Probe("", std::string(c.command) + " --help");
    EXPECT_EQ(help.status, 0) << c.command;
    for (const char* text : c.texts) EXPECT_NE(help.out.find(text), std::string::npos) << c.command << ": " << text;
  }
}

// An empty output file has no statistics and no fit: exit 1, said once.
TEST(Probe, StatsAndFitOfAnEmptyFileHaveNoChannels) {
  ScratchFolder folder;
  const std::string empty = folder.File("empty.txt");
  test::WriteWholeFile(empty, "");
  for (const std::string& file : {std::string("/dev/null"), empty}) {
    for (const std::string& command : {"stats '" + file + "'", "stats --width 1 '" + file + "'",
                                       "fit --width 1 '" + file + "'"}) {
      const ProbeRun run = Probe("", command, true);
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_EQ(run.out, "ct_probe: " + file + ": no channels\n") << command;
    }
  }
}

// The manual page is generated from these two, so they must go to standard
// output with status 0 and name every subcommand.
TEST(Probe, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const ProbeRun run = Probe("", flag);
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.out.rfind("usage:\n", 0), 0u) << flag << ": " << run.out;
    for (const char* line : {"  ct_probe scan\n", "  ct_probe init\n", "  ct_probe recover\n",
                             "  ct_probe stats FILE [--width SECONDS] [--reading K]\n", "  ct_probe readings [--file NAME]\n"}) {
      EXPECT_NE(run.out.find(line), std::string::npos) << flag << " lacks " << line;
    }
  }
  // Each command's own help.
  for (const char* command : {"scan", "read-settings", "save-settings", "init", "exchange", "stats", "fit",
                              "recover", "plateau", "record", "readings"}) {
    const ProbeRun help = Probe("", std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("Usage: ct_probe ") + command), std::string::npos) << help.out;
  }
  const ProbeRun run = Probe("", "--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::regex_match(run.out, std::regex("ct_probe [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.out;
}

// `stats`: the exact lines of an output file's numbers (the values
// themselves are checked against independent ones in the stats tests); a bad
// line is exit 1 naming the line with nothing on standard output; argument
// errors are usage errors.
TEST(Probe, StatsPrintsTheNumbersOrNamesTheBadLine) {
  ScratchFolder folder;
  const std::string good = folder.File("Output_1 Mon Jan  1 10_00_00 2024.txt");
  test::WriteWholeFile(good, "3\r\n5\r\n");
  const std::string lf = folder.File("lf.txt");
  test::WriteWholeFile(lf, "0\n0\n\n");
  const std::string bad = folder.File("bad.txt");
  test::WriteWholeFile(bad, "3\r\n5\r\n\r\n5x\r\n");
  const std::string q = "'";
  const struct {
    std::string args;
    int status;
    const char* out;
  } cases[] = {
      {"stats " + q + good + q + " --width 1", 0,
       "channels=2\ntotal=8\nmin=3\nmax=5\nmean=4\nsd=1.41421\npoisson_sd=2\nsd_ratio=0.707107\n"
       "chi2=0.5\ndof=1\np_value=0.959\nrate=4\nrate_sd=1.41421\n"},
      {"stats --width 0.0002 " + q + lf + q, 0,
       "channels=2\ntotal=0\nmin=0\nmax=0\nmean=0\nsd=0\npoisson_sd=0\nsd_ratio=nan\n"
       "chi2=nan\ndof=1\np_value=nan\nrate=0\nrate_sd=0\n"},
      {"stats " + q + bad + q, 1, ""},
      {"stats /nonexistent/file.txt", 1, ""},
      {"stats", 2, ""},
      {"stats " + q + good + q + " --width", 2, ""},
      {"stats " + q + good + q + " --width -1", 2, ""},
      {"stats " + q + good + q + " " + q + good + q, 2, ""},
      // 4/s with a dead time of 50 ms: n = 4/(1 - 0.2) = 5/s, sd = 1.41421/0.8.
      {"stats " + q + good + q + " --width 1 --dead-time 0.05", 0,
       "channels=2\ntotal=8\nmin=3\nmax=5\nmean=4\nsd=1.41421\npoisson_sd=2\nsd_ratio=0.707107\n"
       "chi2=0.5\ndof=1\np_value=0.959\nrate=4\nrate_sd=1.41421\ncorrected_rate=5\ncorrected_rate_sd=1.76777\n"},
      // m tau = 1: no true rate behind it.
      {"stats " + q + good + q + " --width 1 --dead-time 0.25", 1,
       "channels=2\ntotal=8\nmin=3\nmax=5\nmean=4\nsd=1.41421\npoisson_sd=2\nsd_ratio=0.707107\n"
       "chi2=0.5\ndof=1\np_value=0.959\nrate=4\nrate_sd=1.41421\n"},
      {"stats " + q + good + q + " --dead-time 0.001", 2, ""},
      {"stats " + q + good + q + " --width 1 --dead-time -1", 2, ""},
  };
  for (const auto& c : cases) {
    const ProbeRun run = Probe("", c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  // The message names the line (blank lines are counted, not skipped).
  const std::string command = "'" CT_PROBE_PATH "' stats '" + bad + "' 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  EXPECT_NE(std::string(buffer, n).find("line 4"), std::string::npos) << buffer;
}

// `fit`: the exact lines of a fit (its numbers are checked against
// independent fits in the fit tests), a failed fit as one line and exit 1,
// a bad line as in `stats`, wrong arguments as usage errors.
TEST(Probe, FitPrintsTheHalfLifeOrWhyNot) {
  ScratchFolder folder;
  // The steep decay of the fit tests: 2 s channels, background 5/s.
  const std::string decay = folder.File("decay.txt");
  test::WriteWholeFile(decay,
                       "368\r\n365\r\n346\r\n291\r\n252\r\n250\r\n237\r\n226\r\n188\r\n189\r\n167\r\n"
                       "157\r\n142\r\n127\r\n116\r\n106\r\n86\r\n76\r\n86\r\n65\r\n69\r\n76\r\n63\r\n"
                       "70\r\n45\r\n48\r\n35\r\n40\r\n44\r\n41\r\n36\r\n30\r\n33\r\n20\r\n27\r\n26\r\n"
                       "24\r\n24\r\n15\r\n17\r\n");
  const std::string flat = folder.File("flat.txt");
  test::WriteWholeFile(flat, "50\r\n52\r\n47\r\n49\r\n51\r\n50\r\n48\r\n53\r\n");
  const std::string bad = folder.File("bad.txt");
  test::WriteWholeFile(bad, "30\r\n20\r\n-1\r\n");
  // The decay without background of the fit tests, whose background stops on its limit just below 0.
  const std::string clean = folder.File("clean.txt");
  std::string cleanText = "125\r\n98\r\n91\r\n54\r\n49\r\n30\r\n32\r\n26\r\n23\r\n9\r\n12\r\n8\r\n12\r\n"
                          "7\r\n7\r\n3\r\n3\r\n3\r\n1\r\n1\r\n0\r\n0\r\n2\r\n";
  for (int k = 23; k < 60; ++k) cleanText += k == 30 ? "1\r\n" : "0\r\n";
  test::WriteWholeFile(clean, cleanText);
  const std::string d = "'" + decay + "'";
  const struct {
    std::string args;
    int status;
    const char* out;
  } cases[] = {
      {"fit " + d + " --width 2 --background 5", 0,
       "channels=40\nhalf_life=15.0094\nhalf_life_sd=0.322902\ninitial_rate=200.158\ninitial_rate_sd=4.83793\n"
       "background_rate=5\nbackground_rate_sd=0\ndeviance=29.2815\ndof=38\np_value=0.843907\n"
       // The profile-likelihood interval, after every line that was there (tests/fit/expected_values.py).
       "half_life_lower=14.6928\nhalf_life_upper=15.3362\n"},
      {"fit --first 6 --width 2 " + d, 0, nullptr},  // a fit; its numbers are not this test's concern
      {"fit '" + clean + "' --width 1", 0,
       "channels=60\nhalf_life=2.91411\nhalf_life_sd=0.119621\ninitial_rate=142.003\ninitial_rate_sd=8.23074\n"
       "background_rate=-0.000101506\nbackground_rate_sd=0\ndeviance=13.4278\ndof=13\np_value=0.41534\n"
       "background=-0.000101506, at its bound\nhalf_life_lower=2.79769\nhalf_life_upper=3.03709\n"},
      {"fit '" + flat + "' --width 1", 1, "fit=failed no decay in the counts (a flat reading)\n"},
      {"fit " + d + " --width 2 --last 40", 1, "fit=failed the fit range lies outside the channels\n"},
      {"fit '" + bad + "' --width 1", 1, ""},
      {"fit /nonexistent/file.txt --width 1", 1, ""},
      {"fit " + d, 2, ""},
      {"fit --width 2", 2, ""},
      {"fit " + d + " --width 0", 2, ""},
      {"fit " + d + " --width 2 --background -1", 2, ""},
      {"fit " + d + " --width 2 --first 9 --last 3", 2, ""},
      {"fit " + d + " --width 2 --first x", 2, ""},
      {"fit " + d + " " + d + " --width 2", 2, ""},
  };
  for (const auto& c : cases) {
    const ProbeRun run = Probe("", c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    if (c.out != nullptr) {
      EXPECT_EQ(run.out, c.out) << c.args;
    }
  }
  EXPECT_EQ(Probe("", "fit --first 6 --width 2 " + d).out.rfind("channels=34\nhalf_life=", 0), 0u);
}

// An appended file of three readings with their logbook lines: --reading K
// analyses the K-th exactly as a file holding it alone (same numbers), its
// width from the logbook, which line it came from on standard error; a
// --width that differs is used, with a warning naming both.
TEST(Probe, StatsAndFitOfAnAppendedFileTakeTheLoggedReading) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.File("Output"));
  const std::string flat = "50\r\n52\r\n47\r\n49\r\n51\r\n50\r\n48\r\n53\r\n";
  const std::string decay =
      "368\r\n365\r\n346\r\n291\r\n252\r\n250\r\n237\r\n226\r\n188\r\n189\r\n167\r\n"
      "157\r\n142\r\n127\r\n116\r\n106\r\n86\r\n76\r\n86\r\n65\r\n69\r\n76\r\n63\r\n"
      "70\r\n45\r\n48\r\n35\r\n40\r\n44\r\n41\r\n36\r\n30\r\n33\r\n20\r\n27\r\n26\r\n"
      "24\r\n24\r\n15\r\n17\r\n";
  std::string third;
  for (int k = 0; k < 30; ++k) third += std::to_string(100 + (k * 37) % 23) + "\r\n";
  const std::string appended = folder.File("Output/Output_1.txt");
  test::WriteWholeFile(appended, flat + decay + third);
  const std::string alone[] = {folder.File("flat.txt"), folder.File("decay.txt"), folder.File("third.txt")};
  test::WriteWholeFile(alone[0], flat);
  test::WriteWholeFile(alone[1], decay);
  test::WriteWholeFile(alone[2], third);
  // 1 s, 2 s and 0.5 s channels; a line of another file between them.
  test::WriteWholeFile(folder.File("Output/Readings.csv"),
                       "file,first_line,lines,start,ticks_per_channel,width,unit\r\n"
                       "Output_1.txt,1,8,2026-12-19T10:00:00+01:00,5000,1,s\r\n"
                       "Output_2.txt,1,8,2026-12-19T10:00:00+01:00,5000,1,s\r\n"
                       "Output_1.txt,9,40,2026-12-19T11:00:00+01:00,10000,2,s\r\n"
                       "Output_1.txt,49,30,2026-12-19T12:00:00+01:00,2500,5000,m\r\n");
  const std::string a = "'" + appended + "'";
  const std::string widths[] = {"1", "2", "0.5"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::string alone1 = "'" + alone[k] + "' --width " + widths[k];
    for (const std::string& which : {std::to_string(k + 1), std::to_string(k - 3)}) {
      EXPECT_EQ(Probe("", "stats " + a + " --reading " + which).out, Probe("", "stats " + alone1).out) << which;
    }
    // The logbook's width serves the dead-time correction as --width does.
    EXPECT_EQ(Probe("", "stats " + a + " --reading " + std::to_string(k + 1) + " --dead-time 0.0001").out,
              Probe("", "stats " + alone1 + " --dead-time 0.0001").out);
    if (k == 1) {
      const ProbeRun fit = Probe("", "fit " + a + " --reading 2 --background 5");
      EXPECT_EQ(fit.status, 0);
      EXPECT_EQ(fit.out, Probe("", "fit " + alone1 + " --background 5").out);
      EXPECT_EQ(fit.out.rfind("channels=40\nhalf_life=15.0094\n", 0), 0u) << fit.out;
    }
  }
  const ProbeRun told = Probe("", "fit " + a + " --reading 2 --background 5", true);
  EXPECT_NE(told.out.find("line 4 of"), std::string::npos) << told.out;
  EXPECT_NE(told.out.find("channel width 2 s from the logbook"), std::string::npos) << told.out;

  // A width that differs: used, and said.
  const ProbeRun differs = Probe("", "fit " + a + " --reading 2 --width 1000 --background 5", true);
  EXPECT_NE(differs.out.find("--width 1000 s differs from the logbook's 2 s"), std::string::npos) << differs.out;
  EXPECT_EQ(Probe("", "fit " + a + " --reading 2 --width 1000 --background 5").out,
            Probe("", "fit '" + alone[1] + "' --width 1000 --background 5").out);

  // Several readings and no --reading, or one it does not have: exit 2, the readings listed.
  const ProbeRun choose = Probe("", "stats " + a, true);
  EXPECT_EQ(choose.status, 2);
  EXPECT_NE(choose.out.find("holds 3 readings"), std::string::npos) << choose.out;
  EXPECT_NE(choose.out.find("  2: start=2026-12-19T11:00:00+01:00 lines=40"), std::string::npos) << choose.out;
  for (const char* k : {"0", "4", "-4"}) {
    EXPECT_EQ(Probe("", "fit " + a + " --reading " + k).status, 2) << k;
  }
  // A file without a logbook line: --reading is refused, the rest as before.
  EXPECT_EQ(Probe("", "stats '" + alone[1] + "' --reading 1").status, 2);
  EXPECT_EQ(Probe("", "fit '" + alone[1] + "'").status, 2);

  // ct_probe readings: the logbook's lines, for scripts.
  const std::string env = "COUNTER_TIMER_DIR='" + folder.path() + "'";
  const ProbeRun readings = Probe(env, "readings --file Output_1.txt");
  EXPECT_EQ(readings.status, 0);
  EXPECT_EQ(std::count(readings.out.begin(), readings.out.end(), '\n'), 3);
  EXPECT_EQ(readings.out.rfind("file=Output_1.txt first_line=1 lines=8 instrument=0 product=\"\" program=\"\" "
                               "start=2026-12-19T10:00:00+01:00 ",
                               0),
            0u)
      << readings.out;
  EXPECT_NE(readings.out.find("first_line=49 lines=30 "), std::string::npos);
  const std::string all = Probe(env, "readings").out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);
}

// Without --dead-time, stats and fit correct for the dead time the reading's
// logbook line holds (the instrument's stored one at its start); the option
// overrides it, 0 too; an empty column, like no line, corrects nothing.
TEST(Probe, StatsAndFitTakeTheLoggedDeadTime) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.File("Output"));
  const std::string decay =
      "368\r\n365\r\n346\r\n291\r\n252\r\n250\r\n237\r\n226\r\n188\r\n189\r\n167\r\n"
      "157\r\n142\r\n127\r\n116\r\n106\r\n86\r\n76\r\n86\r\n65\r\n69\r\n76\r\n63\r\n"
      "70\r\n45\r\n48\r\n35\r\n40\r\n44\r\n41\r\n36\r\n30\r\n33\r\n20\r\n27\r\n26\r\n"
      "24\r\n24\r\n15\r\n17\r\n";
  test::WriteWholeFile(folder.File("Output/Output_1.txt"), decay);
  test::WriteWholeFile(folder.File("Output/Output_2.txt"), decay);
  const std::string alone = "'" + folder.File("decay.txt") + "' --width 2";
  test::WriteWholeFile(folder.File("decay.txt"), decay);
  test::WriteWholeFile(folder.File("Output/Readings.csv"),
                       "file,first_line,lines,start,ticks_per_channel,width,unit,dead_time\r\n"
                       "Output_1.txt,1,40,2026-12-19T11:00:00+01:00,10000,2,s,0.002\r\n"
                       "Output_2.txt,1,40,2026-12-19T12:00:00+01:00,10000,2,s,\r\n");
  const std::string stored = "'" + folder.File("Output/Output_1.txt") + "'";
  const std::string none = "'" + folder.File("Output/Output_2.txt") + "'";

  const ProbeRun fit = Probe("", "fit " + stored + " --background 5", true);
  EXPECT_EQ(fit.status, 0);
  EXPECT_NE(fit.out.find("dead time 0.002 s from the logbook"), std::string::npos) << fit.out;
  const std::string corrected = Probe("", "fit " + alone + " --background 5 --dead-time 0.002").out;
  const std::string uncorrected = Probe("", "fit " + alone + " --background 5").out;
  ASSERT_NE(corrected, uncorrected);
  EXPECT_EQ(Probe("", "fit " + stored + " --background 5").out, corrected);
  const ProbeRun overridden = Probe("", "fit " + stored + " --background 5 --dead-time 0", true);
  EXPECT_NE(overridden.out.find("--dead-time 0 s overrides the logbook's 0.002 s"), std::string::npos)
      << overridden.out;
  EXPECT_EQ(Probe("", "fit " + stored + " --background 5 --dead-time 0").out, uncorrected);

  const std::string stats = Probe("", "stats " + stored).out;
  EXPECT_NE(stats.find("corrected_rate="), std::string::npos) << stats;
  EXPECT_EQ(stats, Probe("", "stats " + alone + " --dead-time 0.002").out);

  // An empty dead_time: nothing corrected, and nothing said of it.
  const ProbeRun plain = Probe("", "stats " + none, true);
  EXPECT_EQ(plain.out.find("dead time"), std::string::npos) << plain.out;
  EXPECT_EQ(Probe("", "stats " + none).out, Probe("", "stats " + alone).out);
  EXPECT_EQ(Probe("", "fit " + none + " --background 5").out, uncorrected);
}

TEST(Probe, RecoverTurnsAnEndedProgramsJournalIntoARecoveredFile) {
  ScratchFolder folder;
  const std::string output = folder.File("Output");
  std::filesystem::create_directory(output);
  const std::string env = "COUNTER_TIMER_DIR='" + folder.path() + "'";
  EXPECT_EQ(Probe(env, "recover").out, "nothing to recover\n");

  test::WriteWholeFile(output + "/.journal-2-77",
                       JournalHeader("ct_text", 77, 1, DeviceSettings(), 1, "x") + "5\r\n6\r\n");
  const ProbeRun run = Probe(env, "recover");
  EXPECT_EQ(run.status, 0);
  const std::string prefix = "recovered " + output + "/Output_2 ";
  ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
  const std::string suffix = " recovered.txt 2\n";
  ASSERT_GE(run.out.size(), prefix.size() + suffix.size());
  EXPECT_EQ(run.out.substr(run.out.size() - suffix.size()), suffix);
  const std::string path = run.out.substr(10, run.out.size() - 10 - 3);
  EXPECT_EQ(ReadWholeFile(path), "5\r\n6\r\n");
  EXPECT_EQ(Probe(env, "recover").out, "nothing to recover\n");
}

// A journal whose file cannot be written (the disk is full) is no "nothing
// to recover": the exit status is 1, and standard error names the journal.
TEST(Probe, RecoverThatCannotWriteTheFileFails) {
  test::SmallFileSystem fs("64k");
  if (!fs.why().empty()) GTEST_SKIP() << fs.why();
  const std::string output = fs.File("Output");
  std::filesystem::create_directory(output);
  const std::string journal = output + "/.journal-1-77";
  std::string lines;
  for (int k = 0; k < 2000; ++k) lines += "123\r\n";
  test::WriteWholeFile(journal, JournalHeader("ct_text", 77, 0, DeviceSettings(), 1, "x") + lines);
  fs.Fill();
  const ProbeRun run = Probe("COUNTER_TIMER_DIR='" + fs.folder() + "'", "recover", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("nothing to recover"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("No space left on device"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not recovered: " + journal), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(journal));
}

// A journal the start-up recovery cannot write out (here a recovered file
// larger than the file-size limit) does not stop the reading, but record's
// exit says so.
TEST(Probe, RecordWhoseStartUpRecoveryFailsExitsWith1) {
  ScratchFolder folder;
  const std::string output = folder.File("Output");
  std::filesystem::create_directory(output);
  test::WriteWholeFile(folder.File("Settings_1.txt"), ReadWholeFile(CT_SAMPLE_DATA_DIR "/Settings_1.txt"));
  const std::string journal = output + "/.journal-1-77";
  std::string lines;
  for (int k = 0; k < 100000; ++k) lines += "123\r\n";
  test::WriteWholeFile(journal, JournalHeader("ct_text", 77, 0, DeviceSettings(), 1, "x") + lines);
  const ProbeRun run = Probe("COUNTER_TIMER_DIR='" + folder.path() +
                                 "' COUNTER_TIMER_SIMULATE='1,batch=5' sh -c 'ulimit -f 64; exec \"$0\" \"$@\"'",
                             "record --seconds 0.01 --quiet", true);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("ct_probe: not recovered: " + journal + " (it stays for the next recovery)"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote " + output), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(journal));
}

// A reading larger than the file-size limit: its writes fail and are told,
// and record exits 1; SIGXFSZ must not end the process (status 153) in the
// middle of the reading, before any message or stop.
TEST(Probe, RecordPastTheFileSizeLimitFailsWithItsReason) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.File("Output"));
  const std::string settings = "'" + folder.File("Settings_1.txt") + "'";
  ASSERT_EQ(Probe("", "save-settings " + kSample + " " + settings + " channelWidth=1 unitLetter=m channelCount=0")
                .status,
            0);
  const ProbeRun run = Probe("COUNTER_TIMER_DIR='" + folder.path() +
                                 "' COUNTER_TIMER_SIMULATE='1,batch=478,seed=7' sh -c 'ulimit -f 20; exec \"$0\" \"$@\"'",
                             "record --seconds 20 --quiet", true);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ct_probe: could not write " + folder.File("Output") + "/Output_1 "), std::string::npos)
      << run.out;
}


std::string FormatG(int digits, double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// A series on the simulated counter-timer: one `ct_probe count` per point,
// the source's true rate written to the simulator's source file before
// each, then `ct_probe series` on the appended file.
struct SeriesRig {
  SeriesRig() {
    std::filesystem::create_directory(folder.File("Output"));
    test::WriteWholeFile(folder.File("Settings_1.txt"), ReadWholeFile(CT_SAMPLE_DATA_DIR "/Settings_1.txt"));
  }
  ProbeRun Count(const std::string& simulator, double sourceRate, const std::string& label, double seconds) {
    test::WriteWholeFile(folder.File("rate.txt"), std::to_string(sourceRate));
    return Probe("COUNTER_TIMER_DIR='" + folder.path() + "' COUNTER_TIMER_SIMULATE='1,batch=478," + simulator +
                     ",source=" + folder.File("rate.txt") + "'",
                 "count --seconds " + std::to_string(seconds) + " --label '" + label + "' --append '" + series() + "'",
                 true);
  }
  ProbeRun Fit(const std::string& args) { return Probe("", "series '" + series() + "' " + args, true); }
  std::string series() const { return folder.File("series.csv"); }
  ScratchFolder folder;
};

// The value of `key` in key=value lines (or "key=value" words).
double Value(const std::string& out, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("(^|[\\n ])" + key + "=([^ \\n]+)"))) {
    ADD_FAILURE() << key << " missing in\n" << out;
    return std::nan("");
  }
  return std::stod(m[2]);
}

TEST(Probe, CountPrintsAndAppendsOnePoint) {
  SeriesRig rig;
  const ProbeRun run = rig.Count("seed=4", 2500, "1.5 mm", 2);
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(std::regex_match(run.out, std::regex("device=1 label=1.5 mm counts=[0-9]+ seconds=2 rate=[0-9.]+ "
                                                   "rate_sd=[0-9.]+\n")))
      << run.out;
  const double counts = Value(run.out, "counts");
  EXPECT_NEAR(counts, 5000, 4 * std::sqrt(5000));
  EXPECT_DOUBLE_EQ(Value(run.out, "rate"), std::stod(FormatG(6, counts / 2)));
  ASSERT_EQ(rig.Count("seed=5", 0, "2 mm", 0.0002).status, 0);
  EXPECT_EQ(ReadWholeFile(rig.series()), "label,counts,seconds,rate,rate_sd\r\n1.5 mm," +
                                            std::to_string(static_cast<long long>(counts)) + ",2," +
                                            FormatG(10, counts / 2) + "," + FormatG(10, std::sqrt(counts) / 2) +
                                            "\r\n2 mm,0,0.0002,0,0\r\n");
  // A file that cannot take the row: exit 1 with the path and the reason,
  // after the point's line.
  const ProbeRun full = Probe("COUNTER_TIMER_DIR='" + rig.folder.path() + "' COUNTER_TIMER_SIMULATE=1,batch=478",
                              "count --seconds 0.01 --label 1 --append /dev/full", true);
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_NE(full.out.find("ct_probe: can't write file '/dev/full' ("), std::string::npos) << full.out;
  // A row the series file would read as another label, as none, or as a
  // comment is refused before anything is counted.
  for (const char* label : {"'#1'", "''", "' 2 mm'"}) {
    const ProbeRun bad = Probe("COUNTER_TIMER_DIR='" + rig.folder.path() + "' COUNTER_TIMER_SIMULATE=1,batch=478",
                               std::string("count --seconds 0.01 --label ") + label + " --append '" + rig.series() + "'",
                               true);
    EXPECT_EQ(bad.status, 2) << label << "\n" << bad.out;
  }
}

// The simulator's true dead time, attenuation and offset found within 3
// standard deviations by series counted point by point.
TEST(Probe, SeriesFindTheSimulatorsTrueValues) {
  {
    SeriesRig rig;
    // Two sources of 9000/s and 7000/s over a background of 4/s, 0.25 ms.
    const std::string simulator = "seed=31,deadtime=0.00025,background=4";
    for (const auto& [rate, label] : {std::pair{9000.0, "1"}, {16000.0, "12"}, {7000.0, "2"}, {0.0, "b"}}) {
      ASSERT_EQ(rig.Count(simulator, rate, label, label == std::string("b") ? 20 : 10).status, 0);
    }
    const ProbeRun run = rig.Fit("--model dead-time");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(Value(run.out, "dead_time"), 0.00025, 3 * Value(run.out, "dead_time_sd")) << run.out;
    EXPECT_EQ(Value(run.out, "dof"), 0);
  }
  {
    SeriesRig rig;
    // R0 = 3000/s, mu = 0.35/mm over 6/s, counted with a dead time of 0.1 ms
    // that the fit is told.
    const std::string simulator = "seed=32,deadtime=0.0001,background=6";
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 10.0}) {
      ASSERT_EQ(rig.Count(simulator, 3000 * std::exp(-0.35 * x), FormatG(6, x) + " mm", 10).status, 0);
    }
    const ProbeRun run = rig.Fit("--model absorption --dead-time 0.0001");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(Value(run.out, "mu"), 0.35, 3 * Value(run.out, "mu_sd")) << run.out;
    EXPECT_NEAR(Value(run.out, "half_value_layer"), std::log(2.0) / 0.35, 3 * Value(run.out, "half_value_layer_sd"));
    EXPECT_GT(Value(run.out, "p_value"), 0.001) << run.out;
    // Without the dead time the fit sees the losses at the thin end as a
    // flatter curve.
    const ProbeRun uncorrected = rig.Fit("--model absorption");
    ASSERT_EQ(uncorrected.status, 0) << uncorrected.out;
    EXPECT_LT(Value(uncorrected.out, "mu"), Value(run.out, "mu"));
  }
  {
    SeriesRig rig;
    // A = 40000/s cm^2 to a sensitive point 0.6 cm behind the window, over 3/s.
    const std::string simulator = "seed=33,background=3";
    for (double d : {2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0, 14.0}) {
      ASSERT_EQ(rig.Count(simulator, 40000 / ((d + 0.6) * (d + 0.6)), FormatG(6, d) + "cm", 10).status, 0);
    }
    const ProbeRun fixed = rig.Fit("--model distance");
    ASSERT_EQ(fixed.status, 0) << fixed.out;
    EXPECT_NEAR(Value(fixed.out, "d0"), 0.6, 3 * Value(fixed.out, "d0_sd")) << fixed.out;
    EXPECT_EQ(Value(fixed.out, "exponent"), 2);
    EXPECT_EQ(fixed.out.find("exponent_sd"), std::string::npos);
    const ProbeRun free = rig.Fit("--model distance --exponent free");
    ASSERT_EQ(free.status, 0) << free.out;
    EXPECT_NEAR(Value(free.out, "exponent"), 2, 3 * Value(free.out, "exponent_sd")) << free.out;
  }
}

TEST(Probe, SeriesSaysWhyItHasNoFit) {
  ScratchFolder folder;
  const std::string path = folder.File("s.csv");
  const struct {
    const char* content;
    const char* args;
    int status;
    const char* said;
  } cases[] = {
      {"label,counts,seconds\n1,16000,60\n2,14000,60\n12,30000,60\n", "--model dead-time", 1,
       "fit=failed the sources' counts are consistent with no dead time\n"},
      {"label,counts,seconds\n1,16000,60\n12,27000,60\n", "--model dead-time", 1, "fit=failed no point is labelled 2\n"},
      {"label,counts,seconds\n1,16000,60\n2,x,60\n", "--model dead-time", 1, "s.csv: line 3: the counts"},
      {"label,counts,seconds\n0,100,1\n1,50,1\n", "--model absorption", 1, "fit=failed too few points"},
      {"label,counts,seconds\n0,100,1\n", "--model decay", 2, "--model"},
      {"label,counts,seconds\n0,100,1\n", "--model absorption --exponent free", 2, "--exponent is for"},
      {"label,counts,seconds\n0,100,1\n", "--model dead-time --dead-time 0.001", 2, "--dead-time is for"},
      {"label,counts,seconds\n0,100,1\n", "--model distance --exponent 3", 2, "--exponent"},
      {"label,counts,seconds\n0,100,1\n", "", 2, "--model is required"},
  };
  for (const auto& c : cases) {
    test::WriteWholeFile(path, c.content);
    const ProbeRun run = Probe("", "series '" + path + "' " + c.args, true);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.args << "\n" << run.out;
  }
  const ProbeRun missing = Probe("", "series '" + folder.File("none.csv") + "' --model dead-time", true);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("none.csv"), std::string::npos) << missing.out;
  for (const char* args : {"count", "count --seconds 0", "count --seconds 1 --label a,b", "count --seconds 90000"}) {
    EXPECT_EQ(Probe("COUNTER_TIMER_SIMULATE=1,batch=5", args).status, 2) << args;
  }
}

// A series file the Series window kept with the counter's dead time: its
// curve fits take it in as --dead-time would, and the option overrides it.
TEST(Probe, SeriesTakesTheFilesKeptDeadTime) {
  ScratchFolder folder;
  const std::string rows =
      "label,counts,seconds\n0 mm,60000,10\n1 mm,41000,10\n2 mm,29000,10\n4 mm,14500,10\n8 mm,4300,10\n";
  const std::string plain = folder.File("plain.csv"), kept = folder.File("kept.csv");
  test::WriteWholeFile(plain, rows);
  test::WriteWholeFile(kept, rows + "# mu=0.3\n# counter_dead_time=0.0002\n");
  const std::string told = Probe("", "series '" + plain + "' --model absorption --dead-time 0.0002").out;
  ASSERT_NE(told, Probe("", "series '" + plain + "' --model absorption").out);
  const ProbeRun run = Probe("", "series '" + kept + "' --model absorption", true);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("dead time 0.0002 s from the file's counter_dead_time comment"), std::string::npos) << run.out;
  EXPECT_EQ(Probe("", "series '" + kept + "' --model absorption").out, told);
  EXPECT_EQ(Probe("", "series '" + kept + "' --model absorption --dead-time 0").out,
            Probe("", "series '" + plain + "' --model absorption").out);
}
}  // namespace
}  // namespace ct
