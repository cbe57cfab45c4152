#include "KeptText.h"

#include <pango/pangocairo.h>
#include <wx/fontutil.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>

// The same steps as the cairo graphics context's DrawText on GTK (a Pango
// layout of the font's description and attributes, the colour as the
// source, moved to the corner), except that the layout is kept. A layout
// depends on the cairo context only through its matrix and its font
// options (the target's merged with the context's own): while both stay,
// the layout is drawn as it is. pango_cairo_update_layout is not asked for
// that: it reports a change at every call and lays the text out again.
namespace {

struct Setting {
  cairo_matrix_t matrix{};
  cairo_font_options_t* options = nullptr;

  Setting() = default;
  explicit Setting(cairo_t* cr) : options(cairo_font_options_create()) {
    cairo_get_matrix(cr, &matrix);
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    cairo_font_options_t* own = cairo_font_options_create();
    cairo_get_font_options(cr, own);
    cairo_font_options_merge(options, own);
    cairo_font_options_destroy(own);
  }
  ~Setting() {
    if (options != nullptr) cairo_font_options_destroy(options);
  }
  Setting(Setting&& other) noexcept : matrix(other.matrix), options(other.options) { other.options = nullptr; }
  Setting& operator=(Setting&& other) noexcept {
    std::swap(matrix, other.matrix);
    std::swap(options, other.options);
    return *this;
  }
  // Pango takes the matrix without its translation.
  bool SameAs(const Setting& other) const {
    return matrix.xx == other.matrix.xx && matrix.xy == other.matrix.xy && matrix.yx == other.matrix.yx &&
           matrix.yy == other.matrix.yy && cairo_font_options_equal(options, other.options);
  }
};

}  // namespace

struct mpKeptText::Kept {
  using Key = std::tuple<std::string, std::string, double>;  // font, text, angle
  struct LayoutRef {
    PangoLayout* layout = nullptr;
    Setting setting;
    ~LayoutRef() {
      if (layout != nullptr) g_object_unref(layout);
    }
  };
  std::map<Key, LayoutRef> layouts;
  // The last font's description: the same font object gives the same one.
  wxFont font;
  std::string fontKey;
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
  if (!kept_->font.IsOk() || font.GetRefData() != kept_->font.GetRefData()) {
    kept_->font = font;
    kept_->fontKey = font.GetNativeFontInfoDesc().utf8_string();
  }
  Kept::LayoutRef& ref = kept_->layouts[Kept::Key(kept_->fontKey, std::string(utf8.data(), utf8.length()), angle)];
  cairo_save(cr);
  if (angle != 0.0) {
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -angle * M_PI / 180.0);
    x = 0.0;
    y = 0.0;
  }
  Setting now(cr);
  if (ref.layout == nullptr) {
    ref.layout = pango_cairo_create_layout(cr);
    ref.setting = std::move(now);
    pango_layout_set_font_description(ref.layout, font.GetNativeFontInfo()->description);
    pango_layout_set_text(ref.layout, utf8.data(), static_cast<int>(utf8.length()));
    font.GTKSetPangoAttrs(ref.layout);
  } else if (!now.SameAs(ref.setting)) {
    pango_cairo_update_layout(cr, ref.layout);
    ref.setting = std::move(now);
  }
  cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                        colour.Alpha() / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, ref.layout);
  cairo_restore(cr);
  return true;
}
