#pragma once
// Toolkit details the portable wx API does not reach: accessible names for
// text boxes, and a length limit that applies to what the user types but not
// to what the program writes.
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

}  // namespace ct
