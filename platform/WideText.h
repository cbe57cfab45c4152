#pragma once
// Windows only: UTF-8 to and from the UTF-16 of the wide system calls, and
// the system's own text for an error code.
#include <string>

namespace ct {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// FormatMessage's text for a GetLastError code, without its trailing period.
std::string SystemMessage(unsigned long code);

}  // namespace ct
