#pragma once
// One line of progress on standard error that rewrites itself, for the
// subcommands that run for a while. Shown only on a terminal: a log file or
// a pipe gets none of it. Other output goes through Clear first, so that it
// starts at the left margin and the progress line follows it.
#include <cstdio>
#include <string>

namespace ct::probe {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out = stderr);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return terminal_; }
  // Replaces the line with `text` (nothing is written when it is unchanged).
  void Show(const std::string& text);
  // Blanks the line and leaves the cursor at its start.
  void Clear();

 private:
  std::FILE* out_;
  bool terminal_;
  std::string text_;  // what the line shows now
};

}  // namespace ct::probe
