#pragma once
// Toolkit details the portable wx API does not reach: accessible names for
// text boxes, a length limit that applies to what the user types but not
// to what the program writes, and text boxes tall enough for their font.
#include <wx/string.h>

class wxTextCtrl;
class wxWindow;

namespace ct {

// The name a screen reader (or a test on the accessibility bus) reads for
// `window`, for example the label of the box around a text box.
void SetAccessibleName(wxWindow* window, const wxString& name);

// Refuses typed or pasted characters beyond `maxLength`; a longer insertion is
// cut to what fits. Texts set with SetProgramText are never cut, so a box
// limited to 3 characters can still show "Error".
void LimitTypedLength(wxTextCtrl* box, int maxLength);

// Replaces the text of `box` without a text event and without the limit of
// LimitTypedLength.
void SetProgramText(wxTextCtrl* box, const wxString& text);

// Makes `box` at least as tall as a line of its font inside the theme's
// padding and border, never lower than its given size: a size chosen for one
// platform's fonts would cut the digits at top and bottom on another, or
// with the desktop's larger text.
void KeepTextWhole(wxTextCtrl* box);

}  // namespace ct
