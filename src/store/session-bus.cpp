#include "src/store/session-bus.h"

#include <gio/gio.h>

#include <chrono>

#include "src/store/glib-session.h"

namespace tamsa {
namespace {

// The bus's answer to one of its own methods, or none; a bus that takes the
// call and never answers is given up on after `length`.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                   const GVariantType* reply_type, Clock::duration length) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()),
      nullptr, &error);
  g_clear_error(&error);
  return reply;
}

std::optional<std::vector<OnBus>> ask(const std::vector<std::string>& names,
                                      Clock::duration length) {
  if (!session_bus_named()) return std::nullopt;
  GError* error = nullptr;
  // The bus's one connection in the process, which a store module's
  // library takes up again later.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!bus) return std::nullopt;
  std::optional<std::vector<OnBus>> answer;
  answer.emplace(names.size());
  for (std::size_t i = 0; i < names.size() && answer; ++i) {
    GVariant* reply = call_bus(bus, "NameHasOwner", g_variant_new("(s)", names[i].c_str()),
                               G_VARIANT_TYPE("(b)"), length);
    if (!reply) {
      answer.reset();
      break;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    (*answer)[i].running = owned == TRUE;
  }
  GVariant* reply =
      answer ? call_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), length)
             : nullptr;
  if (reply) {
    GVariant* listed = g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const gchar** activatable = g_variant_get_strv(listed, &count);
    for (gsize n = 0; n < count; ++n)
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == activatable[n]) (*answer)[i].activatable = true;
    g_free(activatable);
    g_variant_unref(listed);
    g_variant_unref(reply);
  } else {
    answer.reset();
  }
  g_object_unref(bus);
  return answer;
}

}  // namespace

std::optional<std::vector<OnBus>> ask_session_bus(const std::vector<std::string>& names,
                                                  Clock::duration length) {
  // Before GLib reads its environment or says anything, and before any
  // thread of the run starts.
  quiet_glib();
  // A bus that takes the connection and never answers holds the question
  // forever: it is left behind on its thread.
  Detached<std::optional<std::vector<OnBus>>> asking(
      [names, length] { return ask(names, length); });
  Bound bound(length);
  return asking.wait(bound).value_or(std::nullopt);
}

}  // namespace tamsa
