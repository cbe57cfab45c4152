#include "ProgressLine.h"

#include "FileSystem.h"

namespace ct::probe {

ProgressLine::ProgressLine(std::FILE* out) : out_(out), terminal_(IsTerminal(out)) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(const std::string& text) {
  if (!terminal_ || text == text_) return;
  // Spaces over the rest of a longer old line, not an escape sequence: a
  // Windows console without virtual-terminal mode would print it.
  std::string line = "\r" + text;
  if (text.size() < text_.size()) line += std::string(text_.size() - text.size(), ' ') + "\r" + text;
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  text_ = text;
}

void ProgressLine::Clear() {
  if (!terminal_ || text_.empty()) return;
  std::fprintf(out_, "\r%s\r", std::string(text_.size(), ' ').c_str());
  std::fflush(out_);
  text_.clear();
}

}  // namespace ct::probe
