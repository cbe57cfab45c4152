#include "KeptText.h"

#include <pango/pangocairo.h>
#include <wx/fontutil.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>

// The same steps as the cairo graphics context's DrawText on GTK (a Pango
// layout of the font's description and attributes, the colour as the
// source, moved to the corner), except that the layout is kept. Pango lays
// a kept layout out again only when the cairo context's matrix or font
// options differ from the last ones it was drawn with.
struct mpKeptText::Kept {
  using Key = std::tuple<std::string, std::string, double>;  // font, text, angle
  struct LayoutRef {
    PangoLayout* layout = nullptr;
    ~LayoutRef() {
      if (layout != nullptr) g_object_unref(layout);
    }
  };
  std::map<Key, LayoutRef> layouts;
};

mpKeptText::mpKeptText() : kept_(new Kept) {}
mpKeptText::~mpKeptText() = default;

bool mpKeptText::Draw(wxGraphicsContext& gc, const wxFont& font, const wxColour& colour, const wxString& text,
                      double x, double y, double angle) {
  cairo_t* cr = static_cast<cairo_t*>(gc.GetNativeContext());
  if (cr == nullptr || !font.IsOk() || font.GetNativeFontInfo() == nullptr || text.empty()) return false;
  const wxScopedCharBuffer utf8 = text.utf8_str();
  if (utf8.length() == 0) return false;
  // A bounded store: labels of a zoomed or scrolling axis keep changing.
  if (kept_->layouts.size() >= 1024) kept_->layouts.clear();
  Kept::LayoutRef& ref =
      kept_->layouts[Kept::Key(font.GetNativeFontInfoDesc().utf8_string(), std::string(utf8.data(), utf8.length()), angle)];
  cairo_save(cr);
  if (angle != 0.0) {
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -angle * M_PI / 180.0);
    x = 0.0;
    y = 0.0;
  }
  if (ref.layout == nullptr) {
    ref.layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(ref.layout, font.GetNativeFontInfo()->description);
    pango_layout_set_text(ref.layout, utf8.data(), static_cast<int>(utf8.length()));
    font.GTKSetPangoAttrs(ref.layout);
  } else {
    pango_cairo_update_layout(cr, ref.layout);
  }
  cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                        colour.Alpha() / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, ref.layout);
  cairo_restore(cr);
  return true;
}
