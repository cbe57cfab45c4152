#pragma once
#include <cstddef>
#include <string>

namespace ct {

// Replaces `path` with `length` bytes through a temporary file in the same
// folder renamed over it, so a reader never sees half a file: the settings
// files and the files the analysis windows save. False on failure, which is
// logged with the path and the reason.
bool SaveWholeFile(const std::string& path, const void* bytes, size_t length);
inline bool SaveWholeFile(const std::string& path, const std::string& text) {
  return SaveWholeFile(path, text.data(), text.size());
}

}  // namespace ct
