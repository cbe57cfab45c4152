#pragma once
// The texts of a plateau scan, the same in ct_probe's lines and the
// window's traces, and the window's form read into a plan.
#include <string>

#include "PlateauAnalysis.h"
#include "PlateauPlan.h"
#include "PlateauScan.h"

namespace ct {

// "device=<n> voltage=<V> counts=<C> seconds=<t> rate=<R> rate_sd=<sd>", n = slot + 1.
std::string PlateauStepLine(int slot, const PlateauStep& step);
// "device=<n> plateau_start=<V> plateau_end=<V> slope=<%/100 V> recommended=<V>",
// or "device=<n> plateau=none".
std::string PlateauResultLine(int slot, const PlateauResult& result);
// "step 3 of 23, 425 V, 2:05 left".
std::string PlateauProgressText(const PlateauProgress& progress);
// A time left as "45 s", "12:05" (minutes and seconds) or "1:02:03".
std::string FormatTimeLeft(double seconds);

// A decimal number as typed into a box or a file's field: the whole text,
// finite. False, `value` untouched, for anything else.
bool ReadPlateauNumber(const std::string& text, double& value);

// The window's boxes as typed.
struct PlateauForm {
  std::string from, to, step, seconds, settle, maxSlope;
};
// Reads the form into `plan`: whole volts, seconds and the slope as decimal
// numbers. False, with what is wrong for the user, when a box holds no such
// number or the plan cannot run (CheckPlateauPlan).
bool ReadPlateauForm(const PlateauForm& form, PlateauPlan& plan, std::string& error);

}  // namespace ct
