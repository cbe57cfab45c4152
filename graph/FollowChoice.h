#pragma once
// The "Follow" choice that the statistics and decay-fit windows share: the
// reading, or in sum mode the selected instrument's sum of sweeps.
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/window.h>

// Adds the labelled choice under `into` and returns it; selection 1 is the sum.
wxChoice* AddFollowChoice(wxWindow* panel, wxSizer* into);
