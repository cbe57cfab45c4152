#pragma once
// What the unit tests need from the system in a form that builds for Linux
// and Windows alike: the Windows build runs the same tests under Wine.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace ct::test {

// The separator that the program puts between a folder and a name.
#ifdef _WIN32
inline const std::string kSep = "\\";
#else
inline const std::string kSep = "/";
#endif

// Sets (or, for nullptr, removes) an environment variable of this process.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// A fresh, empty folder under the system's temporary folder ("<tmp>/<prefix>-<random>").
inline std::string MakeTemporaryFolder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path.u8string();
  }
  throw std::runtime_error("no temporary folder could be made");
}

// Local time in UTC for the rest of the process, so stamps can be compared.
inline void UseUniversalTime() {
  SetEnvironment("TZ", "UTC");
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
}

}  // namespace ct::test
