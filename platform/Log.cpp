/*
 * Passes each message to the one sink of the process or, while that is empty, writes it with a
 * level prefix to standard error. The file-failure texts are only built here; the caller logs
 * them.
 */
#include "Log.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace ct {

namespace {

// Built on first use, so a message logged during static initialisation still finds a constructed
// sink.
LogSink& Sink() {
  static LogSink sink;
  return sink;
}

const char* LevelPrefix(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error: ";
    case LogLevel::Warning: return "warning: ";
    case LogLevel::Info: return "";
  }
  return "";
}

}  // namespace

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }

void LogMessage(LogLevel level, const std::string& text) {
  if (Sink()) {
    Sink()(level, text);
    return;
  }
  std::fprintf(stderr, "%s%s\n", LevelPrefix(level), text.c_str());
  std::fflush(stderr);
}

std::string CantMessage(const char* verb, const std::string& path, const std::string& reason) {
  return std::string("can't ") + verb + " file '" + path + "' (" + reason + ")";
}

std::string CantOpenMessage(const std::string& path, int errorNumber) {
  return CantMessage("open", path, std::strerror(errorNumber));
}

}  // namespace ct
