#pragma once
// "Open..." of the Counting statistics and Decay fit windows: an output
// file chosen in a file dialog, one of its readings from a list (start time
// and channels) when its logbook lists several, and its channel width asked
// for when the logbook has none.
#include <wx/window.h>

#include "FollowedReading.h"

// True with the chosen reading in `out`; false when the user cancelled or
// the file could not be read (said in a message).
bool ChooseSavedReading(wxWindow* parent, ct::SavedReading& out);
