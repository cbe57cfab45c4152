#pragma once
// Label texts drawn on a window frame as wxGraphicsContext::DrawText draws
// them, keeping the laid-out text from frame to frame: the scales' labels
// repeat, and laying each out again (font, shaping) is most of what a text
// costs with software rendering. Where the toolkit gives no such way in,
// Draw declines and the caller draws as usual.
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/string.h>

#include <memory>

class mpKeptText {
 public:
  mpKeptText();
  ~mpKeptText();
  mpKeptText(const mpKeptText&) = delete;
  mpKeptText& operator=(const mpKeptText&) = delete;

  // Draws `text` in `font` and `colour` with its top left corner at (x, y),
  // turned `angle` degrees anticlockwise about that corner: the pixels of
  // gc.DrawText(text, x, y, angle in radians) with that font and colour.
  // false: nothing drawn (no kept text on this toolkit); the caller draws.
  bool Draw(wxGraphicsContext& gc, const wxFont& font, const wxColour& colour, const wxString& text, double x,
            double y, double angle = 0.0);

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};
