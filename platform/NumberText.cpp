#include "NumberText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ct {

bool ParseUnsigned(const std::string& text, uint64_t largest, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v > largest) return false;
  value = v;
  return true;
}

bool ParseReal(const std::string& text, double& value) {
  // strtod would skip leading blanks; the whole text must be the number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

long long WholeSeconds(double seconds, bool up) {
  // A hair of tolerance: 2.0000000001 s of instrument time is 2 s, not 3.
  const double whole = up ? std::ceil(seconds - 1e-9) : std::floor(seconds + 1e-9);
  // NaN and the far side of the type are clamped: a cast of them is undefined.
  if (!(whole > 0)) return 0;
  return whole < 9e18 ? static_cast<long long>(whole) : 9000000000000000000LL;
}

std::string ClockText(long long s) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string ShortClockText(long long s) {
  char text[48];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%lld s", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  } else {
    return ClockText(s);
  }
  return text;
}

}  // namespace ct
