/*
 * Builds a labelled two-entry choice in a horizontal row of its own and adds that row to the
 * caller's sizer, with the given panel as the parent of both controls.
 */
#include "FollowChoice.h"

#include <wx/stattext.h>

#include "ControlSupport.h"

wxChoice* AddFollowChoice(wxWindow* panel, wxSizer* into) {
  wxBoxSizer* follow = new wxBoxSizer(wxHORIZONTAL);
  follow->Add(new wxStaticText(panel, wxID_ANY, "Follow"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  const wxString follows[] = {"The reading", "Sum of sweeps"};
  wxChoice* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, follows, 0,
                                  wxDefaultValidator, "follow");
  // The order of follows fixes what each index means; index 0 makes the reading the initial
  // choice.
  choice->SetSelection(0);
  choice->SetToolTip("In sum mode: the selected instrument's sum of trigger periods in place of its reading");
  ct::SetAccessibleName(choice, "Follow");
  follow->Add(choice, 0);
  into->Add(follow, 0, wxALL, 5);
  return choice;
}
