#pragma once
// The display connection lost under a running program (the X server or the
// compositor ends, as at a logout). GTK would end the process at once, with
// no stop: the instruments left counting, ct_graph's high voltage on. Here
// the program's device part of the shutdown runs instead (S, the output
// files, for ct_graph the settings with high voltage 0, the devices
// released), touching no window, and the program ends with status 0.
//
// On a Wayland desktop the programs run through XWayland: GDK's Wayland
// backend ends the process itself when the compositor goes, with no way for
// a program to step in, whereas Xlib lets it handle the lost connection;
// XWayland ends with the compositor, so a logout is handled alike.
#include <functional>

namespace ct {

// Before the toolkit opens the display (the application's constructor):
// X11 first, the toolkit's other backends only where there is no X server.
// A GDK_BACKEND that the user set is kept.
void PreferX11Display();

// Once the display is open (OnInit). `devicePart` runs at most once, on
// the thread that found the connection gone; the process ends after it.
void WatchDisplayLoss(std::function<void()> devicePart);

// True from the moment the display is gone: the windows' view methods then
// return without touching a window.
bool DisplayGone();

}  // namespace ct
