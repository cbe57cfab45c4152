/*
 * Runs the registered device part when Xlib reports the connection lost, then ends the process.
 * The atomic flag is raised before that part runs, so view methods it calls can see it through
 * DisplayGone and leave the windows alone.
 */
#include "DisplayLoss.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <unistd.h>
#endif

namespace ct {

namespace {

std::atomic<bool> gDisplayGone{false};
std::function<void()>* gDevicePart = nullptr;

#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
int OnDisplayLost(Display*) {
  if (!gDisplayGone.exchange(true)) {
    std::fputs("display connection lost: the reading is stopped and the program ends\n", stderr);
    if (gDevicePart != nullptr && *gDevicePart) (*gDevicePart)();
    std::fflush(stderr);
    // Skips exit handlers and static destructors, which could still reach for the dead display.
    _exit(0);
  }
  _exit(0);  // a second loss inside the first one's device part
}
#endif

}  // namespace

void PreferX11Display() {
#ifdef __WXGTK__
  if (std::getenv("GDK_BACKEND") == nullptr) gdk_set_allowed_backends("x11,*");
#endif
}

void WatchDisplayLoss(std::function<void()> devicePart) {
  // A new registration replaces the earlier one.
  delete gDevicePart;
  gDevicePart = new std::function<void()>(std::move(devicePart));
#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(OnDisplayLost);
#endif
}

bool DisplayGone() { return gDisplayGone.load(); }

}  // namespace ct
