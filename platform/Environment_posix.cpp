/*
 * Answers questions about the running process through POSIX calls and Linux's /proc.
 */
#include "Environment.h"

#include <cstdlib>

#include <unistd.h>

namespace ct {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length has to come from n.
  const std::string full(path, static_cast<size_t>(n));
  const size_t slash = full.find_last_of('/');
  // "/opt/ct/probe" gives "/opt/ct"; "/probe" gives "/".
  return slash == std::string::npos || slash == 0 ? "/" : full.substr(0, slash);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // With argc 0 the range is empty instead of starting past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseCallersConsole() {}

long ProcessId() { return static_cast<long>(getpid()); }

std::string DataFolderParent(const char* home) {
  std::string base = (home != nullptr && home[0] != '\0') ? home : ".";
  // The size check keeps "/" itself.
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace ct
