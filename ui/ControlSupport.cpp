#include "ControlSupport.h"

#include <algorithm>

#include <wx/textctrl.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace ct {

#ifdef __WXGTK__

namespace {

// GTK's own max-length also cuts texts the program sets (gtk_entry_set_text),
// which would turn "Error" into "Err" and a 5-digit high voltage into 4 digits.
// So the limit is kept here, on the insertions the user makes.
void OnInsertText(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer data) {
  const glong maxLength = GPOINTER_TO_INT(data);
  const glong have = g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(editable)), -1);
  const glong adding = g_utf8_strlen(text, length);
  if (have + adding <= maxLength) return;

  g_signal_stop_emission_by_name(editable, "insert-text");
  const glong room = maxLength - have;
  if (room <= 0) {
    gtk_widget_error_bell(GTK_WIDGET(editable));
    return;
  }
  const gchar* end = g_utf8_offset_to_pointer(text, room);
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), data);
  gtk_editable_insert_text(editable, text, static_cast<gint>(end - text), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), data);
}

GtkWidget* EntryOf(wxTextCtrl* box) {
  GtkWidget* widget = static_cast<GtkWidget*>(box->GetHandle());
  return widget && GTK_IS_ENTRY(widget) ? widget : nullptr;
}

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name) {
  GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (!widget) return;
  atk_object_set_name(gtk_widget_get_accessible(widget), name.utf8_str());
}

void LimitTypedLength(wxTextCtrl* box, int maxLength) {
  GtkWidget* entry = EntryOf(box);
  if (!entry) {
    box->SetMaxLength(maxLength);
    return;
  }
  g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), GINT_TO_POINTER(maxLength));
}

void SetProgramText(wxTextCtrl* box, const wxString& text) {
  GtkWidget* entry = EntryOf(box);
  if (entry) g_signal_handlers_block_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(OnInsertText), nullptr);
  box->ChangeValue(text);
  if (entry) g_signal_handlers_unblock_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                               reinterpret_cast<gpointer>(OnInsertText), nullptr);
}

namespace {

int TextFrameHeight(wxTextCtrl* box) {
  // The theme's padding and border around the text; wx's own best size
  // keeps the size the box was created with.
  GtkWidget* entry = EntryOf(box);
  if (!entry) return box->GetSizeFromTextSize(0, box->GetCharHeight()).y - box->GetCharHeight();
  GtkStyleContext* style = gtk_widget_get_style_context(entry);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  GtkBorder padding{}, border{};
  gtk_style_context_get_padding(style, state, &padding);
  gtk_style_context_get_border(style, state, &border);
  return padding.top + padding.bottom + border.top + border.bottom;
}

}  // namespace

#else

// Elsewhere the native limit applies to typing only; accessible names are
// left to the platform.
void SetAccessibleName(wxWindow*, const wxString&) {}
void LimitTypedLength(wxTextCtrl* box, int maxLength) { box->SetMaxLength(maxLength); }
void SetProgramText(wxTextCtrl* box, const wxString& text) { box->ChangeValue(text); }

namespace {

int TextFrameHeight(wxTextCtrl* box) {
  return box->GetSizeFromTextSize(0, box->GetCharHeight()).y - box->GetCharHeight();
}

}  // namespace

#endif

void KeepTextWhole(wxTextCtrl* box) {
  const wxSize given = box->GetMinSize();
  const int needed = box->GetCharHeight() + TextFrameHeight(box);
  box->SetMinSize(wxSize(given.x, std::max(given.y, needed)));
}

}  // namespace ct
