/*
 * Holds systemd-logind's inhibitor locks as file descriptors and passes its sleep and shutdown
 * signals to the program's callbacks. ConnectSystemPower gets the system bus, checks that logind
 * is there and hands the bus reference to a LogindPower, which subscribes to both signals at once.
 * HoldLocks then obtains the descriptors and ReleaseLocks closes them, while signals reach
 * OnSignal only when the connecting thread's main context is run.
 */
#include "SystemPower.h"

#include <utility>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace ct {

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

class LogindPower : public SystemPower {
 public:
  // Takes over the caller's reference to `bus`, which the destructor drops. Both subscriptions
  // keep `this` as a raw pointer, so the object must stay at its address until they are cancelled.
  LogindPower(GDBusConnection* bus, std::string program, SystemPowerEvents events)
      : bus_(bus), program_(std::move(program)), events_(std::move(events)) {
    // Delivered in this thread's default main context: the toolkit's in the
    // programs (the GUI thread), DispatchSystemPowerEvents in ct_probe.
    sleepWatch_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, "PrepareForSleep", kLogindPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
    shutdownWatch_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, "PrepareForShutdown",
                                                        kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal,
                                                        this, nullptr);
  }

  ~LogindPower() override {
    ReleaseLocks();
    g_dbus_connection_signal_unsubscribe(bus_, sleepWatch_);
    g_dbus_connection_signal_unsubscribe(bus_, shutdownWatch_);
    g_object_unref(bus_);
  }

  void HoldLocks() override {
    // Each lock is tested on its own, so a call after one was refused asks again for that one
    // only.
    if (blockFd_ < 0) {
      blockFd_ = Inhibit("sleep:idle", "block",
                         "A reading is running: sleep would stop the counter-timer and lose the reading");
    }
    if (delayFd_ < 0) {
      delayFd_ = Inhibit("shutdown:sleep", "delay", "A running reading is stopped and written first");
    }
  }

  void ReleaseLocks() override {
    for (int* fd : {&blockFd_, &delayFd_}) {
      if (*fd >= 0) {
        // Closing the descriptor is what gives the lock back to logind. The -1 makes a second
        // release do nothing and lets HoldLocks take the lock again.
        close(*fd);
        *fd = -1;
        Trace("power: lock released");
      }
    }
  }

 private:
  void Trace(const std::string& text) const {
    if (events_.trace) events_.trace(text);
  }

  // Asks logind for one lock and returns its descriptor, owned by the caller, or -1 when there is
  // none. The call is synchronous and can block the calling thread for up to 5000 ms.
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
      // The reply holds an index into the descriptor list, not a descriptor. g_unix_fd_list_get
      // duplicates that entry, so the result stays open after the list is released below.
      g_variant_get(reply, "(h)", &index);
      if (fds != nullptr) fd = g_unix_fd_list_get(fds, index, &error);
      g_variant_unref(reply);
    }
    if (fds != nullptr) g_object_unref(fds);
    if (error != nullptr) {
      // Refused by the system's policy, or logind went away: the reading goes on.
      Trace(std::string("power: no ") + what + " lock (" + error->message + ")");
      g_error_free(error);
    } else if (fd >= 0) {
      Trace(std::string("power: ") + what + " lock held (" + mode + ")");
    }
    return fd;
  }

  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self) {
    // g_variant_get needs a matching type, so a signal with any other signature is dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean before = FALSE;
    g_variant_get(parameters, "(b)", &before);
    auto* power = static_cast<LogindPower*>(self);
    const std::string name = signal;
    power->Trace("power: " + name + (before ? " true" : " false"));
    const SystemPowerEvents& events = power->events_;
    if (name == "PrepareForSleep" && events.prepareForSleep) {
      events.prepareForSleep(before != FALSE);
    } else if (name == "PrepareForShutdown" && events.prepareForShutdown) {
      events.prepareForShutdown(before != FALSE);
    }
  }

  GDBusConnection* bus_;
  const std::string program_;
  SystemPowerEvents events_;
  guint sleepWatch_ = 0;
  guint shutdownWatch_ = 0;
  // Lock descriptors; -1 means not held.
  int blockFd_ = -1;
  int delayFd_ = -1;
};

}  // namespace

std::unique_ptr<SystemPower> ConnectSystemPower(const std::string& program, SystemPowerEvents events) {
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
  gboolean present = FALSE;
  if (owner != nullptr) {
    g_variant_get(owner, "(b)", &present);
    g_variant_unref(owner);
  }
  // A failed query leaves `present` FALSE, so it ends like a missing logind: the bus reference is
  // dropped and the caller gets null.
  if (error != nullptr) g_error_free(error);
  if (!present) {
    g_object_unref(bus);
    return nullptr;
  }
  // This must come before the next statement, which moves `events` away.
  if (events.trace) events.trace("power: logind found");
  return std::make_unique<LogindPower>(bus, program, std::move(events));
}

void DispatchSystemPowerEvents() {
  // FALSE forbids waiting: the loop ends once an iteration finds nothing ready to dispatch.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace ct
