/*
 * Answers the same questions through the wide Win32 and C library calls, converting with Widen and
 * Narrow so that callers see only UTF-8.
 */
#include "Environment.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>
#include <shellapi.h>

#include "WideText.h"

namespace ct {

std::string EnvironmentValue(const char* name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  return value == nullptr ? std::string() : Narrow(value);
}

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // On failure n is 0; the path is then empty, has no separator, and "." is returned.
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string(".") : Narrow(path.substr(0, slash));
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) {
    // Fallback when the wide command line cannot be split: these arguments are passed on in the
    // ANSI code page.
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    return out;
  }
  for (int i = 1; i < n; ++i) out.push_back(Narrow(wide[i]));
  // The array and its strings are one block, freed only after the last one is converted.
  LocalFree(wide);
  return out;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void UseCallersConsole() {
  // A pipe or file that the caller gave stays; only missing handles are
  // pointed at the caller's console.
  const auto missing = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
  if (!out && !err) return;
  // Fails when the parent has no console; the streams then stay as they are.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}

// Has no trailing separator: "C:" alone means the current folder of that drive, so a caller must
// add one.
std::string DataFolderParent(const char* /*home*/) { return "C:"; }

}  // namespace ct
