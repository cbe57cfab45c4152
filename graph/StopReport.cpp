/*
 * Turns the outcome of a stopped reading into one line of status text. The reason for the end
 * comes first, then the files written, then those that failed; a part with nothing to say drops
 * out together with its separator. The code only formats what the report holds and keeps nothing
 * between calls.
 */
#include "StopReport.h"

namespace ct {

namespace {

std::string FileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  // Both kinds of slash count, so "C:\a/b.txt" gives "b.txt"; a bare name comes back whole.
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Channels(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " channel" : " channels");
}

std::string EndText(const StopReport& report) {
  if (report.end == StopReport::End::None || report.endSlots.empty()) return "";
  const bool both = report.endSlots.size() > 1;
  std::string who = both ? "Counter-timers " : "Counter-timer ";
  for (size_t i = 0; i < report.endSlots.size(); ++i) {
    if (i > 0) who += " and ";
    who += std::to_string(report.endSlots[i] + 1);
  }
  if (report.end == StopReport::End::StoreFull) {
    return who + (both ? " have" : " has") + " no room for more channels and stopped the reading";
  }
  // With two slots the number is left out, because endChannelCount belongs to the first of them
  // only.
  return who + (both ? " reached their " : " reached its ") +
         (both ? std::string("numbers of channels") : Channels(report.endChannelCount)) +
         " and stopped the reading";
}

}  // namespace

std::string StopReportText(const StopReport& report) {
  std::string text = EndText(report);
  std::string wrote, failed;
  for (const StopReport::Output& output : report.outputs) {
    // A reference, so the lines below extend whichever list the output belongs to, and each list
    // keeps the order of the outputs.
    std::string& list = output.written ? wrote : failed;
    list += (list.empty() ? "" : "; ") + FileName(output.path) + ": " + Channels(output.channels);
    if (output.sum) list += ", " + std::to_string(output.sweeps) + (output.sweeps == 1 ? " sweep" : " sweeps");
    if (output.written && output.appended) list += ", after the lines of a reading of the same second";
  }
  const auto add = [&text](const std::string& part) {
    text += (text.empty() ? "" : ". ") + part;
  };
  if (!wrote.empty()) add("Wrote " + wrote);
  if (!failed.empty()) add("Could not write " + failed);
  return text;
}

}  // namespace ct
