#pragma once
// Numbers read from text and times written as text, one way for every layer:
// settings and journal headers, the simulator's switches, the windows' boxes,
// typed CSV files and command-line values. Each caller words its own errors.
#include <cstdint>
#include <string>

namespace ct {

// Decimal digits only: no sign, blank, point or exponent, at most `largest`.
// False otherwise, `value` untouched.
bool ParseUnsigned(const std::string& text, uint64_t largest, uint64_t& value);

// A finite number that is the whole text, as strtod reads it ("2", "-0.5",
// "1e-3"); false otherwise (empty, trailing characters, inf, nan, out of
// range), `value` untouched.
bool ParseReal(const std::string& text, double& value);

// Whole seconds of a time, rounded down or (`up`) up, never below 0: an
// elapsed time never runs ahead of the work done, a time left never short.
long long WholeSeconds(double seconds, bool up);

// "h:mm:ss" (hours not padded, so "0:00:05").
std::string ClockText(long long seconds);
// The shortest of "12 s", "1:05" and "1:02:03".
std::string ShortClockText(long long seconds);

}  // namespace ct
