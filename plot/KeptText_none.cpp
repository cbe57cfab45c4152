#include "KeptText.h"

// No way into the toolkit's text layout here: every label is drawn anew.
struct mpKeptText::Kept {};

mpKeptText::mpKeptText() = default;
mpKeptText::~mpKeptText() = default;

bool mpKeptText::Draw(wxGraphicsContext&, const wxFont&, const wxColour&, const wxString&, double, double, double) {
  return false;
}
