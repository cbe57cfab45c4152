#pragma once
// Reading an output file's counts for the subcommands that work on one.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "CountFile.h"
#include "Log.h"

namespace ct::probe {

// An output file without a line has no statistics and no fit: said once, for
// both commands, with exit status 1.
inline bool HasChannels(const std::string& path, std::size_t channels) {
  if (channels > 0) return true;
  std::fprintf(stderr, "ct_probe: %s: no channels\n", path.c_str());
  return false;
}

// Reads the counts of the output file at `path` (UTF-8) into `sink`, anything
// ReadCounts fills. False when the file cannot be opened or read or a line is
// not a count; the reason, with the path and the line, is then on standard error.
template <typename Sink>
bool ReadCountFile(const std::string& path, Sink& sink) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ct_probe: %s\n", CantOpenMessage(path, errno).c_str());
    return false;
  }
  const CountFileResult read = ReadCounts(in, sink);
  if (!read.ok) {
    std::fprintf(stderr, "ct_probe: %s: line %llu: %s\n", path.c_str(),
                 static_cast<unsigned long long>(read.badLine), read.reason.c_str());
    return false;
  }
  if (in.bad()) {
    std::fprintf(stderr, "ct_probe: %s: read error\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace ct::probe
