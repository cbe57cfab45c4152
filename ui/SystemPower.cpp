/*
 * Keeps the computer awake while its locks are held and passes on the system's announcements of a
 * sleep or shutdown. ConnectSystemPower picks the platform's side: a D-Bus client of logind on
 * GTK, the thread's execution state on Windows, null elsewhere. ReadingPower owns that side
 * together with the policy, which is given a plain pointer to it; logind's announcements travel
 * the other way, from OnSignal through the two callbacks into the policy. The locks on Linux are
 * file descriptors, held for as long as they stay open.
 */
#include "SystemPower.h"

#include <utility>

#include <wx/log.h>

#ifdef __WXGTK__
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#endif
#ifdef __WXMSW__
#include <windows.h>
#endif

#include "ProgramSupport.h"

namespace ct {

namespace {

#ifdef __WXGTK__

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

class LogindPower : public SystemPower {
 public:
  LogindPower(GDBusConnection* bus, std::string program, std::function<void(bool)> sleep,
              std::function<void(bool)> shutdown)
      : bus_(bus), program_(std::move(program)), sleep_(std::move(sleep)), shutdown_(std::move(shutdown)) {
    // Delivered in this thread's main context: the toolkit's, the GUI thread.
    sleepWatch_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, "PrepareForSleep", kLogindPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
    shutdownWatch_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, "PrepareForShutdown",
                                                        kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal,
                                                        this, nullptr);
  }

  // Both subscriptions carry a raw this, so they must end with the object. Ending them needs the
  // bus, whose reference is therefore dropped last.
  ~LogindPower() override {
    ReleaseLocks();
    g_dbus_connection_signal_unsubscribe(bus_, sleepWatch_);
    g_dbus_connection_signal_unsubscribe(bus_, shutdownWatch_);
    g_object_unref(bus_);
  }

  // Each descriptor is tested by itself, so a repeated call takes no second lock, and one that was
  // refused earlier is asked for again.
  void HoldLocks() override {
    if (blockFd_ < 0) {
      blockFd_ = Inhibit("sleep:idle", "block",
                         "A reading is running: sleep would stop the counter-timer and lose the reading");
    }
    if (delayFd_ < 0) {
      delayFd_ = Inhibit("shutdown:sleep", "delay", "A running reading is stopped and written first");
    }
  }

  // Closing the descriptor is what gives the lock back to logind. The -1 makes a second call do
  // nothing, as when the destructor runs after a release.
  void ReleaseLocks() override {
    for (int* fd : {&blockFd_, &delayFd_}) {
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
        wxLogTrace(kTraceMask, "power: lock released");
      }
    }
  }

 private:
  // Returns the lock's descriptor, or -1 when there is none. The call is synchronous and can hold
  // up the calling thread for up to 5000 ms.
  int Inhibit(const char* what, const char* mode, const char* why) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, kLogind, kLogindPath, kManager, "Inhibit",
        g_variant_new("(ssss)", what, program_.c_str(), why, mode), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
    int fd = -1;
    if (reply != nullptr) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      // The reply carries only an index into the descriptor list. g_unix_fd_list_get duplicates
      // the descriptor, so it stays open when the list is released below; its failure lands in the
      // same error, still null after a good reply.
      if (fds != nullptr) fd = g_unix_fd_list_get(fds, index, &error);
      g_variant_unref(reply);
    }
    if (fds != nullptr) g_object_unref(fds);
    if (error != nullptr) {
      // Refused by the system's policy, or logind went away: the reading goes on.
      wxLogTrace(kTraceMask, "power: no %s lock (%s)", what, error->message);
      g_error_free(error);
    } else if (fd >= 0) {
      wxLogTrace(kTraceMask, "power: %s lock held (%s)", what, mode);
    }
    return fd;
  }

  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self) {
    // g_variant_get needs a matching type, so a signal with other arguments is dropped here.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean before = FALSE;
    g_variant_get(parameters, "(b)", &before);
    auto* power = static_cast<LogindPower*>(self);
    const std::string name = signal;
    wxLogTrace(kTraceMask, "power: %s %s", name, before ? "true" : "false");
    if (name == "PrepareForSleep") {
      power->sleep_(before != FALSE);
    } else if (name == "PrepareForShutdown") {
      power->shutdown_(before != FALSE);
    }
  }

  GDBusConnection* bus_;
  const std::string program_;
  std::function<void(bool)> sleep_;
  std::function<void(bool)> shutdown_;
  guint sleepWatch_ = 0;
  guint shutdownWatch_ = 0;
  int blockFd_ = -1;
  int delayFd_ = -1;
};

#endif

#ifdef __WXMSW__

class ExecutionStatePower : public SystemPower {
 public:
  ~ExecutionStatePower() override { ReleaseLocks(); }
  void HoldLocks() override {
    // ES_SYSTEM_REQUIRED: no sleep on its own; the display may go dark.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    wxLogTrace(kTraceMask, "power: sleep lock held (execution state)");
  }
  // ES_CONTINUOUS alone clears the earlier requirement. The state belongs to the calling thread,
  // so this must run on the one that called HoldLocks.
  void ReleaseLocks() override {
    SetThreadExecutionState(ES_CONTINUOUS);
    wxLogTrace(kTraceMask, "power: lock released");
  }
};

#endif

}  // namespace

std::unique_ptr<SystemPower> ConnectSystemPower(const std::string& program,
                                                std::function<void(bool)> prepareForSleep,
                                                std::function<void(bool)> prepareForShutdown) {
#if defined(__WXGTK__)
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return nullptr;
  }
  // Is logind there at all? Asked once; a system without it says nothing.
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kLogind), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // Stays FALSE when the call fails, so a bus that does not answer counts as one without logind.
  gboolean present = FALSE;
  if (owner != nullptr) {
    g_variant_get(owner, "(b)", &present);
    g_variant_unref(owner);
  }
  if (error != nullptr) g_error_free(error);
  if (!present) {
    g_object_unref(bus);
    return nullptr;
  }
  wxLogTrace(kTraceMask, "power: logind found");
  return std::make_unique<LogindPower>(bus, program, std::move(prepareForSleep), std::move(prepareForShutdown));
#elif defined(__WXMSW__)
  (void)program;
  (void)prepareForSleep;
  (void)prepareForShutdown;
  return std::make_unique<ExecutionStatePower>();
#else
  (void)program;
  (void)prepareForSleep;
  (void)prepareForShutdown;
  return nullptr;
#endif
}

// The callbacks use policy_, which is set only after the connection is made. That order works
// because signals arrive through the main loop, which does not run during the constructor. Where
// system_ is null, the policy gets a null pointer.
ReadingPower::ReadingPower(const std::string& program, PowerPolicy::Program actions) {
  system_ = ConnectSystemPower(
      program, [this](bool before) { policy_->PrepareForSleep(before); },
      [this](bool before) { policy_->PrepareForShutdown(before); });
  policy_ = std::make_unique<PowerPolicy>(system_.get(), std::move(actions));
}

// The policy goes first, while the system side it points to still exists.
ReadingPower::~ReadingPower() {
  policy_.reset();
  system_.reset();
}

}  // namespace ct
