/*
 * Formats a scan's steps, results and progress as single lines of text, and reads the window's
 * form into a plan. Slots count from 0 in the code and from 1 in the texts. A form is read into a
 * local plan first and handed over only when each box and then the whole plan have passed, so a
 * refused form leaves the caller's plan as it was.
 */
#include "PlateauTexts.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "PlateauFile.h"
#include "NumberText.h"

namespace ct {

std::string PlateauStepLine(int slot, const PlateauStep& step) {
  return "device=" + std::to_string(slot + 1) + " voltage=" + std::to_string(step.voltage) +
         " counts=" + std::to_string(step.counts) + " seconds=" + FormatPlateauReal(step.seconds) +
         " rate=" + FormatPlateauReal(step.rate) + " rate_sd=" + FormatPlateauReal(step.rateSd);
}

std::string PlateauResultLine(int slot, const PlateauResult& result) {
  const std::string device = "device=" + std::to_string(slot + 1);
  // Without a plateau the other fields of the result are not used.
  if (!result.found) return device + " plateau=none";
  return device + " plateau_start=" + std::to_string(result.start) +
         " plateau_end=" + std::to_string(result.end) + " slope=" + FormatPlateauReal(result.slope) +
         " recommended=" + std::to_string(result.recommended);
}

std::string FormatTimeLeft(double seconds) { return ShortClockText(WholeSeconds(seconds, true)); }

std::string PlateauProgressText(const PlateauProgress& p) {
  return "step " + std::to_string(p.step) + " of " + std::to_string(p.steps) + ", " +
         std::to_string(p.voltage) + " V, " + FormatTimeLeft(p.secondsLeft) + " left";
}

namespace {

// Whole volts: digits only, as a box or a file holds them.
bool ReadWhole(const std::string& text, int& value) {
  uint64_t v = 0;
  // The limit fits a 32-bit int, so the cast below cannot overflow; whether the voltage suits a
  // scan is left to CheckPlateauPlan.
  if (!ParseUnsigned(text, 999999999, v)) return false;
  value = static_cast<int>(v);
  return true;
}
}  // namespace

bool ReadPlateauNumber(const std::string& text, double& value) { return ParseReal(text, value); }
bool ReadPlateauForm(const PlateauForm& form, PlateauPlan& plan, std::string& error) {
  PlateauPlan read;
  // The rows hold references, so writing to w.value fills `read` directly. The loops stop at the
  // first bad box, and the error names that one: "12.5" in From gives "From takes whole volts, not
  // '12.5'".
  const struct { const std::string& text; int& value; const char* name; } wholes[] = {
      {form.from, read.from, "From"}, {form.to, read.to, "To"}, {form.step, read.step, "Step"}};
  for (const auto& w : wholes) {
    if (!ReadWhole(w.text, w.value)) {
      error = std::string(w.name) + " takes whole volts, not '" + w.text + "'";
      return false;
    }
  }
  const struct { const std::string& text; double& value; const char* name; } reals[] = {
      {form.seconds, read.seconds, "Seconds per step"}, {form.settle, read.settle, "Settle"},
      {form.maxSlope, read.maxSlope, "Largest slope"}};
  for (const auto& r : reals) {
    if (!ReadPlateauNumber(r.text, r.value)) {
      error = std::string(r.name) + " takes a number, not '" + r.text + "'";
      return false;
    }
  }
  // Also empties `error` when the plan is good.
  error = CheckPlateauPlan(read);
  if (!error.empty()) return false;
  plan = read;
  return true;
}

}  // namespace ct
