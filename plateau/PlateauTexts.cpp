#include "PlateauTexts.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "PlateauFile.h"

namespace ct {

std::string PlateauStepLine(int slot, const PlateauStep& step) {
  return "device=" + std::to_string(slot + 1) + " voltage=" + std::to_string(step.voltage) +
         " counts=" + std::to_string(step.counts) + " seconds=" + FormatPlateauReal(step.seconds) +
         " rate=" + FormatPlateauReal(step.rate) + " rate_sd=" + FormatPlateauReal(step.rateSd);
}

std::string PlateauResultLine(int slot, const PlateauResult& result) {
  const std::string device = "device=" + std::to_string(slot + 1);
  if (!result.found) return device + " plateau=none";
  return device + " plateau_start=" + std::to_string(result.start) +
         " plateau_end=" + std::to_string(result.end) + " slope=" + FormatPlateauReal(result.slope) +
         " recommended=" + std::to_string(result.recommended);
}

std::string FormatTimeLeft(double seconds) {
  const long long s = seconds > 0 ? std::llround(std::ceil(seconds)) : 0;
  char text[48];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%lld s", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

std::string PlateauProgressText(const PlateauProgress& p) {
  return "step " + std::to_string(p.step) + " of " + std::to_string(p.steps) + ", " +
         std::to_string(p.voltage) + " V, " + FormatTimeLeft(p.secondsLeft) + " left";
}

namespace {

bool ReadWhole(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

}  // namespace

bool ReadPlateauNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ReadPlateauForm(const PlateauForm& form, PlateauPlan& plan, std::string& error) {
  PlateauPlan read;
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
  error = CheckPlateauPlan(read);
  if (!error.empty()) return false;
  plan = read;
  return true;
}

}  // namespace ct
