#include "ShutdownRequests.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "ProgramSupport.h"
#include "TerminationSignals.h"

namespace ct {

namespace {

// Knows every modal dialog that is open, ends them when the shutdown is
// asked for and keeps new ones from showing after that.
class ShutdownRequests : public wxModalDialogHook {
 public:
  explicit ShutdownRequests(wxApp& app) : app_(app) {
    Register();
    watch_ = std::make_unique<TerminationWatch>([this](int signal) {
      // On the watch's thread: only hand the request to the GUI thread, if
      // the application is still there (a signal can come as it ends).
      if (wxApp* app = wxTheApp) {
        app->CallAfter([this, signal] {
          if (!requested_) bySignal_ = true;
          Request(wxString::Format("signal %d", signal));
        });
      }
    });
    app_.Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent& event) { event.Skip(); });
    app_.Bind(wxEVT_END_SESSION, [this](wxCloseEvent&) {
      // The session ends when this handler returns: no waiting for idle.
      Request("end of the session");
      CloseMainWindow();
    });
  }

  void Request(const wxString& why) {
    if (requested_) return;
    requested_ = true;
    wxLogTrace(kTraceMask, "shutdown requested: %s", why);
    EndToolkitDialogs();
    if (open_.empty()) {
      CloseWhenBackInMainLoop();
      return;
    }
    // Each dialog's own modal loop returns; the last Exit closes the window,
    // once the code that showed the dialog has finished.
    for (wxDialog* dialog : std::vector<wxDialog*>(open_)) EndDialog(dialog);
  }

  bool bySignal() const { return bySignal_; }

  int Enter(wxDialog* dialog) override {
    if (requested_) return wxID_CANCEL;  // not shown at all
    open_.push_back(dialog);
    return wxID_NONE;
  }

  void Exit(wxDialog* dialog) override {
    open_.erase(std::remove(open_.begin(), open_.end(), dialog), open_.end());
    if (requested_ && open_.empty()) CloseWhenBackInMainLoop();
  }

 private:
  static void EndDialog(wxDialog* dialog) {
#ifdef __WXGTK__
    // Message boxes run GTK's own dialog loop, which EndModal cannot end.
    GtkWidget* widget = static_cast<GtkWidget*>(dialog->GetHandle());
    if (widget != nullptr && GTK_IS_DIALOG(widget)) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
      return;
    }
#endif
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  }

  // Dialogs that the toolkit runs by itself, behind no wx dialog of their
  // own (File > Print's): every modal one that is shown is cancelled.
  static void EndToolkitDialogs() {
#ifdef __WXGTK__
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      GtkWidget* widget = GTK_WIDGET(it->data);
      if (GTK_IS_DIALOG(widget) && gtk_window_get_modal(GTK_WINDOW(widget)) && gtk_widget_get_visible(widget)) {
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
      }
    }
    g_list_free(windows);
#endif
  }

  void CloseWhenBackInMainLoop() {
    if (closeQueued_) return;
    closeQueued_ = true;
    app_.CallAfter([this] { CloseMainWindow(); });
  }

  void CloseMainWindow() {
    if (closed_) return;
    closed_ = true;
    if (wxWindow* top = app_.GetTopWindow()) {
      top->Close(true);
    } else {
      app_.ExitMainLoop();
    }
  }

  wxApp& app_;
  std::unique_ptr<TerminationWatch> watch_;
  std::vector<wxDialog*> open_;
  bool requested_ = false;
  bool bySignal_ = false;
  bool closeQueued_ = false;
  bool closed_ = false;
};

// Lives to the end of the process: log dialogs may still be asked for while
// the toolkit cleans up after the main loop.
ShutdownRequests* gRequests = nullptr;

}  // namespace

void WatchShutdownRequests(wxApp& app) {
  if (gRequests == nullptr) gRequests = new ShutdownRequests(app);
}

void RequestShutdown(const char* why) {
  if (gRequests != nullptr) gRequests->Request(why);
}

bool ShutdownBySignal() { return gRequests != nullptr && gRequests->bySignal(); }

}  // namespace ct
